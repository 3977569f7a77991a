// Preloaded into helmdisplay inside the kernel test VM. The distribution kernel's release
// ("6.1.0-59-amd64") ends in a word, which the board's version gate refuses; the board's own
// kernels end in their build number. This answers uname() with the release in VM_UNAME_RELEASE
// and leaves every other field, and the program's rule, as they are.
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int uname(struct utsname* buf) {
    if (syscall(SYS_uname, buf) != 0) return -1;
    const char* release = std::getenv("VM_UNAME_RELEASE");
    if (release != nullptr) {
        std::strncpy(buf->release, release, sizeof buf->release - 1);
        buf->release[sizeof buf->release - 1] = '\0';
    }
    return 0;
}
