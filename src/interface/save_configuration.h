// Saving every settings file at once: cfg.txt, card_cfg.txt, interface_cfg.txt and the player profile.
#pragma once

// In this order; each one that fails is named in the log. False when one failed.
bool SaveConfiguration();
