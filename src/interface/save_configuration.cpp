/*
 * Writes four settings files one after another and carries on after a failure, so that one file
 * that cannot be written does not keep the others from being saved.
 */
#include "interface/save_configuration.h"

#include "core/config_file.h"
#include "core/player_profile.h"
#include "core/startup_log.h"
#include "graphics/graphics_subsystem.h"
#include "interface/interface_subsystem.h"

bool SaveConfiguration() {
    bool ok = true;
    auto check = [&ok](bool written, const char* name) {
        if (!written) {
            LogFormat("Could not save %s", name);
            ok = false;
        }
    };
    check(SaveConfig(), "cfg.txt");
    CardConfig card;
    // Loaded first, so that fields not overridden below go back with their loaded values.
    Graphics().LoadCardConfig(card);
    if (gCardSelection.adapter >= 0) card.adapter = gCardSelection.adapter;
    if (gCardSelection.depth >= -1) {
        card.mode = gCardSelection.depth;
        card.keepMode = true;
    }
    check(Graphics().SaveCardConfig(card), "card_cfg.txt");
    check(Interface().WriteInterfaceConfig(), "interface_cfg.txt");
    if (gConfig.plyName[0]) check(SavePlayerProfile(), "the player profile");
    return ok;
}
