// The capability report: its lines, the RenderCaps it fills and the loading copy.
#include <string>
#include <vector>

#include "shell_command.h"
#include "shell_gl.h"
#include "shell_launcher.h"
#include "test_support.h"

using namespace qx;

namespace {

// With its newline the rule takes 75 characters, which is the offset at which the first report
// line starts.
const std::string kRule(74, '=');

// Everything is present, and the unit count of 8 lies above the cap of 4. Most tests start from
// this and switch off the one feature they are about.
GlFeatures allFeatures() {
    GlFeatures f{};
    f.vbo = f.pbo = f.version_2_1 = f.npot = f.dot3 = f.cube_map = f.compression = true;
    f.nv_combine4 = f.ati_combine3 = true;
    f.max_texture_units = 8;
    return f;
}

// The defaults with only the VBO switch changed. These tests use 1 for on and -1 for off.
LaunchOptions vboSwitch(int on) {
    LaunchOptions o = launchOptionsDefaults();
    o.vbo = on;
    return o;
}

// The values follow the order of kCapsFields: no features, 255 for the material type, two texture
// units, no combiners, no cube maps and no compression.
const RenderCaps kStart = {0, 0, 0, 0, 255, 2, 0, 0, 0, 0};

// What the player's report does with the features found: the record, the loading copy and the
// lines (as reportCapabilities does after glewInit).
std::string report(const GlFeatures& f, bool force, const LaunchOptions& o, RenderCaps* caps, RenderCaps* loading) {
    *caps = renderCapsFromFeatures(f, o.vbo == kSwitchOn, force, CapsLimits{});
    *loading = renderCapsLoadingCopy(*caps);
    // Capturing starts only after both records are made, so the returned text holds just what the
    // printing function writes.
    testing::internal::CaptureStdout();
    reportCapabilitiesPrint(f, *caps, o);
    return testing::internal::GetCapturedStdout();
}

// Pairs a field with its name through a member pointer, so one loop can compare whole records and
// still say which field differs.
struct CapsField {
    const char* name;
    uint8_t RenderCaps::*field;
};
const CapsField kCapsFields[] = {
    {"vbo", &RenderCaps::vbo},
    {"pbo", &RenderCaps::pbo},
    {"npot", &RenderCaps::npot},
    {"dot3", &RenderCaps::dot3},
    {"current_material_type", &RenderCaps::current_material_type},
    {"texture_units", &RenderCaps::texture_units},
    {"nv_combine4", &RenderCaps::nv_combine4},
    {"ati_combine3", &RenderCaps::ati_combine3},
    {"cube_map", &RenderCaps::cube_map},
    {"compression", &RenderCaps::compression},
};
// Each field is one byte, so the size of the struct equals its number of fields. Adding a field
// without a row above stops the build here instead of leaving it uncompared.
static_assert(sizeof(RenderCaps) == sizeof kCapsFields / sizeof kCapsFields[0], "a RenderCaps field is not compared");

// Every field of got against want; a failure names the field.
void expectCaps(const RenderCaps& got, const RenderCaps& want, const std::string& what) {
    // The casts to int make a failure print numbers, since uint8_t would be printed as a
    // character. EXPECT lets the loop go on, so every differing field is reported.
    for (const CapsField& f : kCapsFields)
        EXPECT_EQ(int(got.*f.field), int(want.*f.field)) << what << ": field " << f.name;
}

}   // namespace

TEST(Report, EverythingPresent) {
    RenderCaps caps = kStart, loading{};
    // With both combiners present only the NV one is named, and the 8 units found are printed as
    // 4.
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
    expectCaps(caps, {1, 1, 1, 1, 255, 4, 1, 0, 1, 0}, "caps");
    // The loading copy has VBO, PBO and NPOT off. The remaining fields are the same as in caps.
    expectCaps(loading, {0, 0, 0, 1, 255, 4, 1, 0, 1, 0}, "loading copy");
}

TEST(Report, NothingPresent) {
    GlFeatures none{};
    none.max_texture_units = 2;
    RenderCaps caps = kStart, loading{};
    // Forcing PBO and switching VBO on are both asked for, yet neither can turn on a feature that
    // was not found.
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
    expectCaps(caps, {0, 0, 0, 0, 255, 2, 0, 0, 0, 0}, "caps");
    expectCaps(loading, {0, 0, 0, 0, 255, 2, 0, 0, 0, 0}, "loading copy");
}

TEST(Report, VboSwitchOffPrintsNoVboLineAndKeepsVboOff) {
    RenderCaps caps = kStart, loading{};
    const std::string out = report(allFeatures(), false, vboSwitch(-1), &caps, &loading);
    // Neither the "detected" nor the "No VBO support." line may appear, so the search is for the
    // bare word.
    EXPECT_EQ(out.find("VBO"), std::string::npos);
    EXPECT_EQ(caps.vbo, 0);
    EXPECT_EQ(out.substr(0, 75), kRule + "\n");
    // The PBO line has 22 characters with its newline. Finding it straight after the rule shows
    // that the VBO line is left out without a blank line in its place.
    EXPECT_EQ(out.substr(75, 22), "PBO support detected.\n");
}

TEST(Report, PboBelowOpenGl21NeedsForcePbo) {
    GlFeatures f = allFeatures();
    f.version_2_1 = false;
    const std::string slow =
        "PBO support detected, but it may be slow (opengl version is lower than 2.1), so i disable it. "
        "Use -forcepbo to enable it.\n";
    RenderCaps caps = kStart, loading{};
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(report(f, false, vboSwitch(1), &caps, &loading).find("\n" + slow), std::string::npos);
    EXPECT_EQ(caps.pbo, 0);
    caps = kStart;
    // The newline after "detected." matters, because the warning begins with the same words but
    // goes on with a comma.
    EXPECT_NE(report(f, true, vboSwitch(1), &caps, &loading).find("\nPBO support detected.\n"), std::string::npos);
    EXPECT_EQ(caps.pbo, 1);
    // The loading copy stays without PBO even when the player was forced to use it.
    EXPECT_EQ(loading.pbo, 0);
}

TEST(Report, TextureUnitsAreCappedAtFourAndCombinersPreferNv) {
    struct Case {
        int units;
        bool nv, ati;
        std::string line;
        uint8_t want_units, want_nv, want_ati;
    };
    // The four rows cover both combiners, ATI alone, none, and NV alone. Unit counts above 4 are
    // cut, so 8 becomes 4, while 3 and 2 stay as they are.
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
        // The closing rule is part of the match, so the texture unit line has to be the last one
        // before it.
        EXPECT_NE(out.find("\n" + c.line + kRule + "\n"), std::string::npos) << out;
        EXPECT_EQ(caps.texture_units, c.want_units);
        EXPECT_EQ(caps.nv_combine4, c.want_nv);
        EXPECT_EQ(caps.ati_combine3, c.want_ati);
        // The loading copy must keep the same unit count and ATI flag as the full record.
        EXPECT_EQ(loading.texture_units, c.want_units);
        EXPECT_EQ(loading.ati_combine3, c.want_ati);
    }
}

TEST(Report, CompressionIsReportedButNeverUsed) {
    RenderCaps caps = kStart, loading{};
    // The features include compression, so the 0 expected below is the rule's decision and not a
    // missing extension.
    report(allFeatures(), false, vboSwitch(1), &caps, &loading);
    EXPECT_EQ(caps.compression, 0);
}

TEST(Report, ForcePboIsTheFirstArgumentsPrefix) {
    struct Case {
        std::vector<std::string> args;
        bool want;
    };
    // Extra letters after the option are accepted, but a shortened option or one without the dash
    // is not. In the last row the option stands second and is not looked at.
    const std::vector<Case> cases = {
        {{"qxplayer"}, false},
        {{"qxplayer", "-forcepbo"}, true},
        {{"qxplayer", "-forcepbox"}, true},
        {{"qxplayer", "-forcepb"}, false},
        {{"qxplayer", "forcepbo"}, false},
        {{"qxplayer", "x", "-forcepbo"}, false},
    };
    for (const Case& c : cases) {
        // The pointers lead into the strings of c.args, which outlive the call. The cast is needed
        // because the function takes an array shaped like main's argv.
        std::vector<char*> argv;
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        // A null ends the array as it does for main, and the count passed leaves it out. In the
        // first row the null is what stands at index 1.
        argv.push_back(nullptr);
        EXPECT_EQ(commandLineForcePbo(static_cast<int>(c.args.size()), argv.data()), c.want) << c.args.back();
    }
}

// Ties the defaults to kStart field by field, so a changed default fails here by name.
TEST(Report, StartValuesAreTheDefaults) { expectCaps(renderCapsDefaults(), kStart, "defaults"); }

// The one rule from features to RenderCaps, as the player, the preview and qxrender use it.
TEST(Report, CapsFromFeaturesSwitchesAndLimits) {
    // The middle four members are the arguments of renderCapsFromFeatures in order. The name goes
    // into the failure message.
    struct Case {
        const char* name;
        GlFeatures features;
        bool vbo_switch, force_pbo;
        CapsLimits limits;
        RenderCaps want;
    };
    // Takes the features by value and returns the changed copy, so the base stays intact and calls
    // can be nested to switch off several flags.
    auto with = [](GlFeatures f, bool GlFeatures::*flag, bool value) {
        f.*flag = value;
        return f;
    };
    auto units = [](GlFeatures f, int n) {
        f.max_texture_units = n;
        return f;
    };
    // A fresh CapsLimits restricts nothing these cases check, so clearing one flag forbids just
    // that feature.
    auto limit = [](bool CapsLimits::*flag) {
        CapsLimits l;
        l.*flag = false;
        return l;
    };
    // Limits the unit count only and leaves the feature flags at their defaults.
    auto limitUnits = [](int n) {
        CapsLimits l;
        l.texture_units = n;
        return l;
    };
    const GlFeatures all = allFeatures();
    // Two starting points used by several rows: PBO present on an OpenGL below 2.1, and a card
    // with the ATI combiner but not the NV one.
    const GlFeatures gl20 = with(all, &GlFeatures::version_2_1, false);
    const GlFeatures ati_only = with(all, &GlFeatures::nv_combine4, false);
    // The rows with limits show the order of the rules. A PBO limit wins over forcing. Forbidding
    // the NV combiner happens before the choice between the two, so ATI takes its place. A unit
    // limit can only lower the count: 3 on a card with two units gives 2, and 1 on a card with
    // eight gives 1.
    const std::vector<Case> cases = {
        {"everything", all, true, false, {}, {1, 1, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"VBO switch off", all, false, false, {}, {0, 1, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"no VBO extension", with(all, &GlFeatures::vbo, false), true, false, {}, {0, 1, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"PBO below 2.1", gl20, true, false, {}, {1, 0, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"PBO below 2.1 forced", gl20, true, true, {}, {1, 1, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"forcing without the extension", with(gl20, &GlFeatures::pbo, false), true, true, {},
         {1, 0, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"no NPOT", with(all, &GlFeatures::npot, false), true, false, {}, {1, 1, 0, 1, 255, 4, 1, 0, 1, 0}},
        {"no DOT3", with(all, &GlFeatures::dot3, false), true, false, {}, {1, 1, 1, 0, 255, 4, 1, 0, 1, 0}},
        {"no cube maps", with(all, &GlFeatures::cube_map, false), true, false, {}, {1, 1, 1, 1, 255, 4, 1, 0, 0, 0}},
        {"no compression", with(all, &GlFeatures::compression, false), true, false, {},
         {1, 1, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"three units", units(all, 3), true, false, {}, {1, 1, 1, 1, 255, 3, 1, 0, 1, 0}},
        {"ATI without NV", ati_only, true, false, {}, {1, 1, 1, 1, 255, 4, 0, 1, 1, 0}},
        {"no combiners", with(ati_only, &GlFeatures::ati_combine3, false), true, false, {},
         {1, 1, 1, 1, 255, 4, 0, 0, 1, 0}},
        {"vbo=0", all, true, false, limit(&CapsLimits::vbo), {0, 1, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"pbo=0", all, true, false, limit(&CapsLimits::pbo), {1, 0, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"pbo=0 forced", gl20, true, true, limit(&CapsLimits::pbo), {1, 0, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"npot=0", all, true, false, limit(&CapsLimits::npot), {1, 1, 0, 1, 255, 4, 1, 0, 1, 0}},
        {"dot3=0", all, true, false, limit(&CapsLimits::dot3), {1, 1, 1, 0, 255, 4, 1, 0, 1, 0}},
        {"cubemap=0", all, true, false, limit(&CapsLimits::cube_map), {1, 1, 1, 1, 255, 4, 1, 0, 0, 0}},
        {"combine4=0 lets ATI serve", all, true, false, limit(&CapsLimits::nv_combine4),
         {1, 1, 1, 1, 255, 4, 0, 1, 1, 0}},
        {"combine3=0 with NV", all, true, false, limit(&CapsLimits::ati_combine3), {1, 1, 1, 1, 255, 4, 1, 0, 1, 0}},
        {"combine3=0 without NV", ati_only, true, false, limit(&CapsLimits::ati_combine3),
         {1, 1, 1, 1, 255, 4, 0, 0, 1, 0}},
        {"units=2", all, true, false, limitUnits(2), {1, 1, 1, 1, 255, 2, 1, 0, 1, 0}},
        {"units=1", all, true, false, limitUnits(1), {1, 1, 1, 1, 255, 1, 1, 0, 1, 0}},
        {"units=3 on two units", units(all, 2), true, false, limitUnits(3), {1, 1, 1, 1, 255, 2, 1, 0, 1, 0}},
    };
    // One loop serves all rows, and a failure names both the row and the field, so a row can be
    // added without other changes.
    for (const Case& c : cases)
        expectCaps(renderCapsFromFeatures(c.features, c.vbo_switch, c.force_pbo, c.limits), c.want, c.name);
}
