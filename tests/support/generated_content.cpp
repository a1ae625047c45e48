// The build's game folder, or a generated one, for the tests that read the demo content.
#include "support/generated_content.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/system/files.h"

bool RunContentGenerator(const std::string& folder) {
    const std::string command = "./korvane-content '" + folder + "' > /dev/null";
    return std::system(command.c_str()) == 0;
}

const std::string& GeneratedContent::Root() {
    if (tried_) return root_;
    tried_ = true;
    // Every build writes the game folder beside the tests; generating again per test process costs minutes.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) && platform::IsRegularFile(std::string(cwd) + "/game/data/abc/qzt.abc")) {
        root_ = std::string(cwd) + "/game";
        return root_;
    }
    own_ = std::make_unique<TempDir>();
    if (RunContentGenerator(own_->Path())) root_ = own_->Path();
    return root_;
}
