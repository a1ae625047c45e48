// The program entry: the arguments joined with blanks are the command line (values may hold blanks).
#include <string>

#include "core/config_file.h"
#include "core/startup.h"
#include "interface/translations.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    if (!gConfigServices.defaultLanguage) gConfigServices.defaultLanguage = DefaultLanguageFor;
    return RunProgram(commandLine.c_str());
}
