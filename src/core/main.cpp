#include <cstdio>

int main(int, char**) {
    std::fprintf(stderr, "Korvane: start-up is not built yet\n");
    return 1;
}
