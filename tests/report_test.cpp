// The capability report: its lines, the RenderCaps it fills and the loading copy.
#include <cstring>
#include <string>
#include <vector>

#include "shell.h"
#include "test_support.h"

using namespace qx;

namespace {

const std::string kRule(74, '=');

GlFeatures allFeatures() {
    GlFeatures f{};
    f.vbo = f.pbo = f.version_2_1 = f.npot = f.dot3 = f.cube_map = f.compression = true;
    f.nv_combine4 = f.ati_combine3 = true;
    f.max_texture_units = 8;
    return f;
}

LaunchOptions vboSwitch(int on) {
    LaunchOptions o = launchOptionsDefaults();
    o.vbo = on;
    return o;
}

const RenderCaps kStart = {0, 0, 0, 0, 255, 2, 0, 0, 0, 0};

std::string report(const GlFeatures& f, bool force, const LaunchOptions& o, RenderCaps* caps, RenderCaps* loading) {
    testing::internal::CaptureStdout();
    capabilitiesReport(f, force, o, caps, loading);
    return testing::internal::GetCapturedStdout();
}

}   // namespace

TEST(Report, EverythingPresent) {
    RenderCaps caps = kStart, loading{};
    const std::string out = report(allFeatures(), false, vboSwitch(1), &caps, &loading);
    EXPECT_EQ(out, kRule +
                       "\n"
                       "VBO support detected.\n"
                       "PBO support detected.\n"
                       "NPOT texture support detected.\n"
                       "DOT3 bump mapping support detected.\n"
                       "Cubemap texture support detected.\n"
                       "Texture compression support detected.\n"
                       "Using 4 texture units + NV_texture_env_combine4.\n" +
                       kRule + "\n");
    const RenderCaps want = {1, 1, 1, 1, 255, 4, 1, 0, 1, 0};
    EXPECT_EQ(std::memcmp(&caps, &want, sizeof want), 0);
    const RenderCaps want_loading = {0, 0, 0, 1, 255, 4, 1, 0, 1, 0};
    EXPECT_EQ(std::memcmp(&loading, &want_loading, sizeof want), 0);
}

TEST(Report, NothingPresent) {
    GlFeatures none{};
    none.max_texture_units = 2;
    RenderCaps caps = kStart, loading{};
    const std::string out = report(none, true, vboSwitch(1), &caps, &loading);
    EXPECT_EQ(out, kRule +
                       "\n"
                       "No VBO support.\n"
                       "No PBO support.\n"
                       "No NPOT texture support.\n"
                       "No DOT3 bump mapping support.\n"
                       "No cubemap texture support.\n"
                       "No texture compression support.\n"
                       "Using 2 texture units.\n" +
                       kRule + "\n");
    const RenderCaps want = {0, 0, 0, 0, 255, 2, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&caps, &want, sizeof want), 0);
    EXPECT_EQ(std::memcmp(&loading, &want, sizeof want), 0);
}

TEST(Report, VboSwitchOffPrintsNoVboLineAndKeepsVboOff) {
    RenderCaps caps = kStart, loading{};
    const std::string out = report(allFeatures(), false, vboSwitch(-1), &caps, &loading);
    EXPECT_EQ(out.find("VBO"), std::string::npos);
    EXPECT_EQ(caps.vbo, 0);
    EXPECT_EQ(out.substr(0, 75), kRule + "\n");
    EXPECT_EQ(out.substr(75, 22), "PBO support detected.\n");
}

TEST(Report, PboBelowOpenGl21NeedsForcePbo) {
    GlFeatures f = allFeatures();
    f.version_2_1 = false;
    const std::string slow =
        "PBO support detected, but it may be slow (opengl version is lower than 2.1), so i disable it. "
        "Use -forcepbo to enable it.\n";
    RenderCaps caps = kStart, loading{};
    EXPECT_NE(report(f, false, vboSwitch(1), &caps, &loading).find("\n" + slow), std::string::npos);
    EXPECT_EQ(caps.pbo, 0);
    caps = kStart;
    EXPECT_NE(report(f, true, vboSwitch(1), &caps, &loading).find("\nPBO support detected.\n"), std::string::npos);
    EXPECT_EQ(caps.pbo, 1);
    EXPECT_EQ(loading.pbo, 0);
}

TEST(Report, TextureUnitsAreCappedAtFourAndCombinersPreferNv) {
    struct Case {
        int units;
        bool nv, ati;
        std::string line;
        uint8_t want_units, want_nv, want_ati;
    };
    const std::vector<Case> cases = {
        {8, true, true, "Using 4 texture units + NV_texture_env_combine4.\n", 4, 1, 0},
        {4, false, true, "Using 4 texture units + ATI_texture_env_combine3.\n", 4, 0, 1},
        {3, false, false, "Using 3 texture units.\n", 3, 0, 0},
        {2, true, false, "Using 2 texture units + NV_texture_env_combine4.\n", 2, 1, 0},
    };
    for (const Case& c : cases) {
        GlFeatures f = allFeatures();
        f.max_texture_units = c.units;
        f.nv_combine4 = c.nv;
        f.ati_combine3 = c.ati;
        RenderCaps caps = kStart, loading{};
        const std::string out = report(f, false, vboSwitch(1), &caps, &loading);
        EXPECT_NE(out.find("\n" + c.line + kRule + "\n"), std::string::npos) << out;
        EXPECT_EQ(caps.texture_units, c.want_units);
        EXPECT_EQ(caps.nv_combine4, c.want_nv);
        EXPECT_EQ(caps.ati_combine3, c.want_ati);
        EXPECT_EQ(loading.texture_units, c.want_units);
        EXPECT_EQ(loading.ati_combine3, c.want_ati);
    }
}

TEST(Report, CompressionIsReportedButNeverUsed) {
    RenderCaps caps = kStart, loading{};
    report(allFeatures(), false, vboSwitch(1), &caps, &loading);
    EXPECT_EQ(caps.compression, 0);
}

TEST(Report, ForcePboIsTheFirstArgumentsPrefix) {
    struct Case {
        std::vector<std::string> args;
        bool want;
    };
    const std::vector<Case> cases = {
        {{"qxplayer"}, false},
        {{"qxplayer", "-forcepbo"}, true},
        {{"qxplayer", "-forcepbox"}, true},
        {{"qxplayer", "-forcepb"}, false},
        {{"qxplayer", "forcepbo"}, false},
        {{"qxplayer", "x", "-forcepbo"}, false},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(argumentsForcePbo(static_cast<int>(c.args.size()), argv.data()), c.want) << c.args.back();
    }
}
