// The version gate on the release and VERSION files of a device root: the oldest image the
// application runs on, and the images just below it.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/startup.h"
#include "os/root.h"
#include "platform/versions.h"
#include "tests/support/test_support.h"

namespace {

TEST(VersionGate, KernelFrom101AndRootFsFrom100Start) {
    TempDir root;
    root_set(root.path().c_str());
    const struct {
        const char* release;
        const char* version;  // nullptr: no VERSION file
        bool starts;
    } cases[] = {
        {"2.6.35.3-101", "100", true},   // both at their lowest
        {"2.6.35.3-100", "100", false},  // kernel one below
        {"2.6.35.3-101", "99", false},   // root file system one below
        {"2.6.35.3-102", "101", true},
        {"2.6.35.3-105", nullptr, false},  // unreadable VERSION reads as 0
        {"2.6.35.3", "120", false},        // no number after a hyphen: 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.release << " / " << (c.version ? c.version : "-"));
        write_file(root.at("proc/sys/kernel/osrelease"), std::string(c.release) + "\n");
        std::remove(root.at("etc/VERSION").c_str());
        if (c.version != nullptr) write_file(root.at("etc/VERSION"), std::string(c.version) + "\n");
        versions_forget();
        EXPECT_EQ(version_gate_passes(), c.starts);
    }
    versions_forget();
    root_set(nullptr);
}

}  // namespace
