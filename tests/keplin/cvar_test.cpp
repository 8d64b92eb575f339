/*
 * Tests keplin::cvar variables. The parse and format helpers in detail are checked, then the
 * layered Var<T>, in which the highest layer holding a value supplies it and clearing that layer
 * brings back the one below. Range rules are checked next, then registration, run in child
 * processes so that environment and --set values are fixed. Registration applies those values and
 * logs invalid ones as warnings. Breaches such as two variables with one name, or an unknown name
 * passed to the flat accessors, must abort with an error line.
 */
#include "keplin/cvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>

#include "keplin/log.h"
#include "support/child_process.h"

namespace {

using keplin::cvar::Layer;
using keplin::cvar::Var;
using testsupport::ChildOptions;
using testsupport::lines_with;
using testsupport::run_scenario;

namespace detail = keplin::cvar::detail;

// Bool parsing trims whitespace and ignores case; an empty text parses as false, and "2" or "yess"
// are refused.
TEST(CvarParse, BoolVocabulary) {
    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    const Case cases[] = {{" Yes ", true, true},  {"ON", true, true},   {"1", true, true},     {"true", true, true},
                          {"no", true, false},    {"Off", true, false}, {"0", true, false},    {"", true, false},
                          {"FALSE", true, false}, {"2", false, false},  {"yess", false, false}};
    for (const Case& c : cases) {
        // Starting from the opposite of the expected result proves that a successful parse really
        // writes the value.
        bool value = !c.value;
        EXPECT_EQ(detail::parse(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Decimal unless "0x": a leading zero is not octal, and a value out of range
// is refused rather than saturated.
TEST(CvarParse, IntegersDecimalOrHexWithNothingTrailing) {
    struct Case {
        const char* text;
        bool ok;
        long value;
    };
    const Case cases[] = {{"0x10", true, 16},
                          {"-0x10", true, -16},
                          {"010", true, 10},
                          {"08", true, 8},
                          {" -12 ", true, -12},
                          {"9223372036854775807", true, 9223372036854775807L},
                          {"-9223372036854775808", true, -9223372036854775807L - 1},
                          {"9223372036854775808", false, 0},
                          {"99999999999999999999", false, 0},
                          {"0x10000000000000000", false, 0},
                          {"+5", false, 0},
                          {"1e3", false, 0},
                          {"", false, 0},
                          {"  ", false, 0},
                          {"12abc", false, 0}};
    for (const Case& c : cases) {
        // The preset 77 must survive every refused case, so a failed parse leaves its output
        // untouched.
        long value = 77;
        EXPECT_EQ(detail::parse(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 77) << c.text;
    }
}

// Reals must use the whole text with '.' as the decimal point, so "1,5" and "1.5x" are refused;
// hex floats and "inf" are accepted.
TEST(CvarParse, RealsWholeTextInThePosixLocale) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {{"1e3", true, 1000.0}, {" -2.5 ", true, -2.5}, {"0x1p4", true, 16.0},
                          {"1.5x", false, 0},    {"", false, 0},         {"1,5", false, 0}};
    for (const Case& c : cases) {
        // As with integers, a refused text must leave 7.0 in place.
        double value = 7.0;
        EXPECT_EQ(detail::parse(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 7.0) << c.text;
    }
    double infinity = 0;
    EXPECT_TRUE(detail::parse("inf", infinity));
    EXPECT_TRUE(std::isinf(infinity));
}

// Reals are printed without trailing zeros and with limited precision, so 1e-7 prints as "0";
// strings come back as given, untrimmed.
TEST(CvarFormat, TextFormsOfEachType) {
    EXPECT_EQ(detail::format(true), "true");
    EXPECT_EQ(detail::format(false), "false");
    EXPECT_EQ(detail::format(-42L), "-42");
    EXPECT_EQ(detail::format(2.5), "2.5");
    EXPECT_EQ(detail::format(2.0), "2");
    EXPECT_EQ(detail::format(0.0000001), "0");
    EXPECT_EQ(detail::format(1000.0), "1000");
    EXPECT_EQ(detail::format(0.6), "0.6");
    EXPECT_EQ(detail::format(std::string(" as typed ")), " as typed ");
}

// Layers are checked in order: settings, then runtime above it, then clearing each in turn.
TEST(CvarLayers, HighestLayerWinsAndLowerLayersComeBack) {
    Var<long> var("layers", 5);
    EXPECT_EQ(var.layer(), Layer::defaults);
    EXPECT_TRUE(var.apply("7", Layer::settings));
    EXPECT_TRUE(var.apply("9", Layer::runtime));
    EXPECT_EQ(var.layer(), Layer::runtime);
    EXPECT_EQ(var.value(), 9);
    EXPECT_EQ(var.effective_string(), "9");
    // An invalid text is refused and the runtime value 9 stays in force.
    EXPECT_FALSE(var.apply("nine", Layer::runtime));
    EXPECT_EQ(var.value(), 9);

    var.clear(Layer::runtime);
    EXPECT_EQ(var.layer(), Layer::settings);
    EXPECT_EQ(var.value(), 7);
    // A cleared layer reports an empty string.
    EXPECT_EQ(var.layer_string(Layer::runtime), "");
    EXPECT_EQ(var.layer_string(Layer::settings), "7");

    var.clear(Layer::settings);
    // Clearing the defaults layer does not remove the default: the value is still 5.
    var.clear(Layer::defaults);
    EXPECT_EQ(var.layer(), Layer::defaults);
    EXPECT_EQ(var.value(), 5);
    EXPECT_EQ(var.layer_string(Layer::defaults), "5");
}

// A range keeps a whole number inside it the way the variable asks: by
// refusing what lies outside, by the nearer end, or by its lowest value.
TEST(CvarLayers, ARangeRefusesClampsOrLowersWholeNumbersOutsideIt) {
    using keplin::cvar::Applied;
    using keplin::cvar::OutOfRange;
    struct Case {
        OutOfRange outside;
        const char* text;
        Applied applied;
        long value;  // in force afterwards; the settings layer held 2 before
    };
    const Case cases[] = {
        {OutOfRange::refused, "4", Applied::stored, 4},
        {OutOfRange::refused, "5", Applied::refused, 2},
        {OutOfRange::refused, "0", Applied::refused, 2},
        {OutOfRange::clamped, "1", Applied::stored, 1},
        {OutOfRange::clamped, "5", Applied::moved_into_range, 4},
        {OutOfRange::clamped, "0", Applied::moved_into_range, 1},
        {OutOfRange::clamped, "-9223372036854775808", Applied::moved_into_range, 1},
        {OutOfRange::clamped, "0x7FFFFFFFFFFFFFFF", Applied::moved_into_range, 4},
        {OutOfRange::clamped, "four", Applied::refused, 2},
        {OutOfRange::lowest, "3", Applied::stored, 3},
        {OutOfRange::lowest, "5", Applied::moved_into_range, 1},
        {OutOfRange::lowest, "0", Applied::moved_into_range, 1},
        {OutOfRange::lowest, "", Applied::refused, 2},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh variable with range [1, 4] and default 3, with 2 set at the
        // settings layer; an accepted text moves the value to the env layer.
        Var<long> var("ranged", 3, {.range = keplin::cvar::Range{1, 4, c.outside}});
        var.set(2, Layer::settings);
        EXPECT_EQ(var.assign(c.text, Layer::env), c.applied) << c.text;
        EXPECT_EQ(var.value(), c.value) << c.text;
        // Only a refused text leaves settings in force; a moved value still counts as set at env.
        EXPECT_EQ(var.layer(), c.applied == Applied::refused ? Layer::settings : Layer::env) << c.text;
    }
}

// Stored strings are trimmed, and an empty string is a valid value that still takes over the
// runtime layer.
TEST(CvarLayers, StringsAreStoredTrimmed) {
    Var<std::string> var("path", "");
    EXPECT_TRUE(var.apply("  /a b/c \t", Layer::env));
    EXPECT_EQ(var.value(), "/a b/c");
    EXPECT_TRUE(var.apply("", Layer::runtime));
    EXPECT_EQ(var.layer(), Layer::runtime);
    EXPECT_EQ(var.value(), "");
}

// --- registration, in child processes so that the environment is fixed ---

struct Captured {
    std::vector<std::string> lines;
    void install() {
        keplin::set_sink([this](keplin::Level, std::string_view line) { lines.emplace_back(line.substr(27)); });
    }
};

// set_arg before registration is held until the variable registers (early=11), while set_arg
// afterwards applies at once (late=12); "twelve" is then refused and 12 remains. The variables are
// static because the registry keeps their addresses, as find() returning &flag shows.
KEPLIN_SCENARIO(cvar_registration) {
    Captured captured;
    captured.install();
    keplin::cvar::set_arg("ORVANTA_ARG_EARLY", "11");
    static Var<bool> flag("ORVANTA_FLAG", false);
    static Var<bool> bad("ORVANTA_BAD", true);
    static Var<long> empty_long("ORVANTA_EMPTY_LONG", 3);
    static Var<std::string> empty_text("ORVANTA_EMPTY_TEXT", "default");
    static Var<long> early("ORVANTA_ARG_EARLY", 1);
    static Var<long> late("ORVANTA_ARG_LATE", 1);
    // With no env name given, one is derived from the name: "picker-share.x" is read from
    // PICKER_SHARE_X.
    static Var<double> derived("picker-share.x", 0.5);
    // An explicit env name replaces the derived one, so FULLSCREEN=off in the environment is not
    // read.
    static Var<bool> explicit_env("fullscreen", false, {.run_only = false, .env = "ORVANTA_FULLSCREEN"});
    for (keplin::cvar::VarBase* var : std::initializer_list<keplin::cvar::VarBase*>{
             &flag, &bad, &empty_long, &empty_text, &early, &late, &derived, &explicit_env}) {
        keplin::cvar::register_var(*var);
    }
    keplin::cvar::register_var(flag);  // the same object again is harmless
    keplin::cvar::set_arg("ORVANTA_ARG_LATE", "12");
    keplin::cvar::set_arg("ORVANTA_ARG_LATE", "twelve");
    // The sink is cleared before captured, which the sink's lambda refers to, goes out of scope.
    keplin::set_sink({});

    std::printf("flag=%s layer=%d\n", flag.effective_string().c_str(), static_cast<int>(flag.layer()));
    std::printf("bad=%s layer=%d\n", bad.effective_string().c_str(), static_cast<int>(bad.layer()));
    std::printf("empty_long=%s layer=%d\n", empty_long.effective_string().c_str(),
                static_cast<int>(empty_long.layer()));
    std::printf("empty_text='%s' layer=%d\n", empty_text.effective_string().c_str(),
                static_cast<int>(empty_text.layer()));
    std::printf("early=%ld late=%ld\n", early.value(), late.value());
    std::printf("derived env=%s value=%s\n", derived.env_name().c_str(), derived.effective_string().c_str());
    std::printf("explicit env=%s value=%s\n", explicit_env.env_name().c_str(), explicit_env.effective_string().c_str());
    std::printf("find=%d missing=%d\n", keplin::cvar::find("ORVANTA_FLAG") == &flag ? 1 : 0,
                keplin::cvar::find("nope") == nullptr ? 1 : 0);
    for (const std::string& line : captured.lines) {
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

// Expected: " Yes " sets the flag at layer 2 (env), the invalid "2" and the empty whole number are
// warned about and leave layer 0 (defaults), and an empty string is a valid text value.
TEST(CvarRegistration, RegistrationAppliesEnvironmentAndCommandLineValues) {
    ChildOptions options;
    options.env = {{"ORVANTA_FLAG", " Yes "},  {"ORVANTA_BAD", "2"},       {"ORVANTA_EMPTY_LONG", ""},
                   {"ORVANTA_EMPTY_TEXT", ""}, {"PICKER_SHARE_X", "0.25"}, {"ORVANTA_FULLSCREEN", "on"},
                   {"FULLSCREEN", "off"}};
    const auto child = run_scenario("cvar_registration", options);
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out,
              "flag=true layer=2\n"
              "bad=true layer=0\n"
              "empty_long=3 layer=0\n"
              "empty_text='' layer=2\n"
              "early=11 late=12\n"
              "derived env=PICKER_SHARE_X value=0.25\n"
              "explicit env=ORVANTA_FULLSCREEN value=true\n"
              "find=1 missing=1\n"
              "[cvar:warn] ORVANTA_BAD: \"2\" is not a valid value for ORVANTA_BAD (allowed: 1, on, yes, true, 0, off, "
              "no or false); ignored\n"
              "[cvar:warn] ORVANTA_EMPTY_LONG: \"\" is not a valid value for ORVANTA_EMPTY_LONG (allowed: a whole "
              "number); ignored\n"
              "[cvar:warn] --set: \"twelve\" is not a valid value for ORVANTA_ARG_LATE (allowed: a whole number); "
              "ignored\n");
}

// After "kept" is unregistered, its settings value 42 goes to the next variable registered under
// that name, at layer 1 (settings); the run_only variable's settings value is not handed on, so
// the second one reads 0.
KEPLIN_SCENARIO(cvar_settings_value_survives_unregistration) {
    static Var<long> first("kept", 0);
    static Var<long> run_only("transient", 0, {.run_only = true});
    keplin::cvar::register_var(first);
    keplin::cvar::register_var(run_only);
    first.apply("42", Layer::settings);
    run_only.apply("7", Layer::settings);
    keplin::cvar::unregister_var(first);
    keplin::cvar::unregister_var(run_only);
    static Var<long> second("kept", 0);
    static Var<long> run_only_again("transient", 0, {.run_only = true});
    keplin::cvar::register_var(second);
    keplin::cvar::register_var(run_only_again);
    std::printf("%ld %d %d %ld\n", second.value(), static_cast<int>(second.layer()), first.registered() ? 1 : 0,
                run_only_again.value());
    return 0;
}

TEST(CvarRegistration, UnregistrationHandsTheSettingsValueToTheNextVariable) {
    const auto child = run_scenario("cvar_settings_value_survives_unregistration");
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "42 1 0 0\n");
    // Handing the value on writes nothing to stderr.
    EXPECT_EQ(child.err, "");
}

// Two variables named "x", even of different types, abort on the second registration.
KEPLIN_SCENARIO(cvar_duplicate_name) {
    static Var<long> one("x", 0);
    static Var<bool> two("x", false);
    keplin::cvar::register_var(one);
    keplin::cvar::register_var(two);
    return 0;
}

// Prints what the flat C accessors return, including flag and number asked of variables of other
// types, then looks up the name in TEST_NAME.
KEPLIN_SCENARIO(cvar_flat_accessors) {
    static Var<bool> flag("flat_flag", true);
    static Var<long> number("flat_number", -9);
    static Var<std::string> text("flat_text", "yes");
    keplin::cvar::register_var(flag);
    keplin::cvar::register_var(number);
    keplin::cvar::register_var(text);
    std::printf("%d %lld %s %d %lld\n", keplin_cvar_flag("flat_flag", false) ? 1 : 0,
                static_cast<long long>(keplin_cvar_number("flat_number", 0)), keplin_cvar_text("flat_text"),
                keplin_cvar_flag("flat_number", true) ? 1 : 0,
                static_cast<long long>(keplin_cvar_number("flat_text", 5)));
    // abort does not flush stdio, so stdout is flushed first, or the printed line would be lost
    // before the expected abort.
    std::fflush(stdout);
    // With TEST_NAME unset, getenv returns null, and the error line shows the name as '(null)'.
    keplin_cvar_text(std::getenv("TEST_NAME"));
    return 0;
}

// Every scenario here must end in SIGABRT with exactly one error line on stderr.
TEST(CvarRegistration, ContractBreachesAbortWithAnErrorLine) {
    const auto duplicate = run_scenario("cvar_duplicate_name");
    EXPECT_EQ(duplicate.signal, SIGABRT);
    EXPECT_EQ(lines_with(duplicate.err, "[cvar:error] two CVars are both named 'x'").size(), 1u) << duplicate.err;

    const auto unknown = run_scenario("cvar_flat_accessors", ChildOptions{.env = {{"TEST_NAME", "nope"}}});
    EXPECT_EQ(unknown.out, "1 -9 yes 1 5\n");
    EXPECT_EQ(unknown.signal, SIGABRT);
    EXPECT_EQ(lines_with(unknown.err, "[cvar:error] 'nope' is not a registered CVar").size(), 1u) << unknown.err;

    const auto null_name = run_scenario("cvar_flat_accessors");
    EXPECT_EQ(null_name.signal, SIGABRT);
    EXPECT_EQ(lines_with(null_name.err, "[cvar:error] '(null)' is not a registered CVar").size(), 1u);
}

}  // namespace
