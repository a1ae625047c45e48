/*
 * Gives the rest of the program one services object: the installed one, or a default whose font
 * and translation methods forward to global functions.
 */
#include "interface/interface_subsystem.h"

#include "core/translations.h"
#include "interface/font_file.h"

namespace {
InterfaceSubsystem* gInterfaceSubsystem = nullptr;  // installed by the interface framework for the run
InterfaceSubsystem gDefaultInterface;              // holds no state of its own
}

InterfaceFrameState gInterfaceFrame;
void ResetInterfaceFrameState() { gInterfaceFrame = InterfaceFrameState{}; }

// Without the leading :: the call would find this member again and recurse without end.
bool InterfaceSubsystem::LoadFontFile(const char* path) { return ::LoadFontFile(path) != 0; }
void InterfaceSubsystem::FreeFonts() { ::FreeFonts(); }
void InterfaceSubsystem::ResetTranslations() { ::ResetTranslations(); }
bool InterfaceSubsystem::WriteEnglishFile() { return ::WriteEnglishFile(); }
bool InterfaceSubsystem::LoadLanguage(const char* name) { return ::LoadLanguage(name, 1) != 0; }
void InterfaceSubsystem::FreeLanguageText() { ::ResetTranslations(); }

// The caller must keep the object alive until another or null is installed.
void InstallInterfaceSubsystem(InterfaceSubsystem* services) { gInterfaceSubsystem = services; }
InterfaceSubsystem& Interface() { return gInterfaceSubsystem ? *gInterfaceSubsystem : gDefaultInterface; }
