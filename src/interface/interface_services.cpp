#include "interface/interface_services.h"

#include "core/translations.h"
#include "interface/font_file.h"

namespace {
InterfaceServices* gInterfaceServices = nullptr;  // installed by the interface framework for the run
InterfaceServices gDefaultInterface;              // holds no state of its own
}

InterfaceFrameState gInterfaceFrame;
void ResetInterfaceFrameState() { gInterfaceFrame = InterfaceFrameState{}; }

bool InterfaceServices::LoadFontFile(const char* path) { return ::LoadFontFile(path) != 0; }
void InterfaceServices::FreeFonts() { ::FreeFonts(); }
void InterfaceServices::ResetTranslations() { ::ResetTranslations(); }
bool InterfaceServices::WriteEnglishFile() { return ::WriteEnglishFile(); }
bool InterfaceServices::LoadLanguage(const char* name) { return ::LoadLanguage(name, 1) != 0; }
void InterfaceServices::FreeLanguageText() { ::ResetTranslations(); }

void InstallInterfaceServices(InterfaceServices* services) { gInterfaceServices = services; }
InterfaceServices& Interface() { return gInterfaceServices ? *gInterfaceServices : gDefaultInterface; }
