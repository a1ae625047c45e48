// A game list left from an earlier visit: two answered hosts, so that the list shows them at once, without the
// master server.
#pragma once

void TwoAnsweredHosts();
