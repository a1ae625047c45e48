// What hosting and joining need of the race: the track and players for the admission, the start information a
// joining guest receives, the guests' positions for the remote cars, and the race object a joining guest builds.
#pragma once

void InstallRaceJoinLink();
void RemoveRaceJoinLink();
