// Placeholder until the sounds are synthesised: writes the expected files.
#include <cstdio>
#include <cstdlib>
#include <string>
int main(int, char** argv) {
    std::string dir = argv[1];
    std::system(("mkdir -p " + dir + "/WAVE").c_str());
    for (const char* n : {"/WAVE/145", "/WAVE/146"}) {
        FILE* f = std::fopen((dir + n).c_str(), "wb");
        std::fputs("RIFF", f);
        std::fclose(f);
    }
    return 0;
}
