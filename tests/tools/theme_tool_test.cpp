// Runs the nebrin-theme program as a user would and checks what it prints,
// writes and returns.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "online/UpdateSignature.h"
#include "storage/MivenINI.h"
#include "storage/PassPhrases.h"
#include "storage/ThemeSchema.h"
#include "storage/hbCrypt.h"

namespace fs = std::filesystem;

namespace {

const fs::path kTool = fs::path(NEBRIN_BUNDLE_DIR) / "nebrin-theme";
const fs::path kThemeSource = fs::path(NEBRIN_SOURCE_DIR) / "theme" / "default";

struct Result {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    int signal = 0;
    std::string out;
    std::string err;
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

class ThemeTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kTool)) << kTool << " is not built";
        dir_ = fs::temp_directory_path() / ("nebrin-theme-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool with `args`, feeding `input` on stdin.
    Result Run(const std::vector<std::string>& args, const std::string& input = "") {
        const fs::path in = dir_ / ".stdin", out = dir_ / ".stdout", err = dir_ / ".stderr";
        WriteFile(in, input);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int i = ::open(in.c_str(), O_RDONLY);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(i, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            std::vector<char*> argv;
            std::string tool = kTool.string();
            argv.push_back(tool.data());
            std::vector<std::string> copy = args;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(tool.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        Result r;
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        return r;
    }

    // A copy of the default theme's member files to modify.
    fs::path CopyTheme(const std::string& name) {
        const fs::path copy = dir_ / name;
        fs::create_directories(copy);
        for (const auto& e : fs::directory_iterator(kThemeSource)) {
            const std::string f = e.path().filename().string();
            if (e.is_regular_file() && f.size() > 2 && std::isdigit(static_cast<unsigned char>(f[0])) &&
                std::isdigit(static_cast<unsigned char>(f[1]))) {
                fs::copy_file(e.path(), copy / f);
            }
        }
        return copy;
    }

    fs::path Pack(const fs::path& src, const std::string& name) {
        const fs::path pkg = dir_ / name;
        const Result r = Run({"pack", src.string(), pkg.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return pkg;
    }

    static bool ImagesChecked(const Result& verify) { return verify.out.find("not checked") == std::string::npos; }

    fs::path dir_;
};

std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST_F(ThemeTool, PackUnpackRoundTripKeepsEveryMemberAndListShowsThem) {
    const fs::path pkg = Pack(kThemeSource, "a.nbt");
    const Result unpack = Run({"unpack", pkg.string(), (dir_ / "out").string()});
    ASSERT_EQ(unpack.status, 0) << unpack.err;

    // Every source member comes back byte for byte under its role name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 26u);
    for (const auto& e : fs::directory_iterator(kThemeSource)) {
        const std::string f = e.path().filename().string();
        if (!e.is_regular_file() || f.size() < 3 || !std::isdigit(static_cast<unsigned char>(f[0]))) continue;
        const int index = std::stoi(f.substr(0, 2));
        EXPECT_EQ(ReadFile(dir_ / "out" / nebrin::MemberFileName(index)), ReadFile(e.path())) << f;
    }

    // Packing what was unpacked gives the same plain members (the seals differ).
    const fs::path again = Pack(dir_ / "out", "b.nbt");
    EXPECT_NE(ReadFile(pkg), ReadFile(again));
    ASSERT_EQ(Run({"unpack", again.string(), (dir_ / "out2").string()}).status, 0);
    for (int i = 0; i < 26; ++i) {
        const std::string name = nebrin::MemberFileName(i);
        EXPECT_EQ(ReadFile(dir_ / "out2" / name), ReadFile(dir_ / "out" / name)) << name;
    }

    const Result list = Run({"list", pkg.string()});
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 26u);
    for (int i = 0; i < 26; ++i) {
        const std::size_t plain = fs::file_size(dir_ / "out" / nebrin::MemberFileName(i));
        std::istringstream fields(lines[static_cast<std::size_t>(i)]);
        int index = -1;
        std::size_t sealed = 0, plainListed = 0;
        fields >> index >> sealed >> plainListed;
        EXPECT_EQ(index, i);
        EXPECT_EQ(plainListed, plain);
        EXPECT_EQ(sealed, nebrin::SealedSize(plain));
        EXPECT_NE(lines[static_cast<std::size_t>(i)].find(std::string(nebrin::ThemeMemberAt(i).role)),
                  std::string::npos);
    }
}

TEST_F(ThemeTool, PackRefusesIncompleteOrAmbiguousSourcesAndKeepsTheOldPackage) {
    struct Case {
        const char* name;
        void (*change)(const fs::path&);
        const char* message;
    };
    const Case cases[] = {
        {"missing member", [](const fs::path& d) { fs::remove(d / "25-icon-extra.ico"); }, "member 25"},
        {"two files for one member",
         [](const fs::path& d) { fs::copy_file(d / "01-background.bmp", d / "01-other.bmp"); }, "two files"},
        {"index beyond the last member", [](const fs::path& d) { WriteFile(d / "26-more.bin", "x"); }, "26-more"},
        {"three digits", [](const fs::path& d) { WriteFile(d / "100-more.bin", "x"); }, "100-more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path src = CopyTheme(std::string("src-") + std::to_string(&c - cases));
        c.change(src);
        const fs::path out = dir_ / "kept.nbt";
        WriteFile(out, "previous package");
        const Result r = Run({"pack", src.string(), out.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(out), "previous package");
    }
    // Files that are not members (no leading two digits) are left out.
    const fs::path src = CopyTheme("with-extras");
    WriteFile(src / "README", "notes");
    fs::create_directories(src / "generator");
    EXPECT_EQ(Run({"pack", src.string(), (dir_ / "ok.nbt").string()}).status, 0);
}

TEST_F(ThemeTool, GetReadsSettingsFromPackagesAndPlainFiles) {
    const fs::path pkg = Pack(kThemeSource, "a.nbt");
    Result r = Run({"get", pkg.string(), "DLULSppedMeter", "SMTop"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Run({"get", (kThemeSource / "00-settings.ini").string(), "DLULSppedMeter", "SMTop"}).out);
    EXPECT_EQ(Run({"get", pkg.string(), "ConnectionsControls", "MainConnection"}).out, "Nebrin\n");

    // Values come back exactly as stored: blanks and Windows-1250 bytes kept.
    const fs::path ini = dir_ / "plain.ini";
    WriteFile(ini, "[S]\r\nName = x \r\nPl=\xb9\xea\r\nEmpty=\r\n");
    EXPECT_EQ(Run({"get", ini.string(), "S", "Name "}).out, " x \n");
    EXPECT_EQ(Run({"get", ini.string(), "S", "Pl"}).out, "\xb9\xea\n");
    r = Run({"get", ini.string(), "S", "Empty"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");

    for (const auto& [section, key] : {std::pair{"S", "Name"}, std::pair{"s", "Pl"}, std::pair{"S", "Missing"}}) {
        r = Run({"get", ini.string(), section, key});
        EXPECT_EQ(r.status, 1) << section << " " << key;
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(Run({"get", pkg.string(), "StatsWindow", "NoSuchKey"}).status, 1);
}

TEST_F(ThemeTool, DigestMatchesTheCheckValues) {
    struct Case {
        std::vector<std::string> args;
        std::string hex;
    };
    const std::string abc = "2aa17baa76a4c4cd4b73a5f934b4cc1a6492b853fc94eb88eeb34e7ce128867b";
    const Case cases[] = {
        {{"digest", "abc"}, abc},
        {{"digest", ""}, "0bd132aa831c56ac1f92e61084a342d27e4f9a70b731ca1d0b76a3b9da8ece2c"},
        {{"digest", "--size", "16", "abc"}, abc.substr(0, 32)},
        {{"digest", "--size", "0", "abc"}, ""},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.hex + "\n");
    }
    // At most 256 digest bytes, the longer result extending the shorter.
    const Result big = Run({"digest", "--size", "300", "abc"});
    ASSERT_EQ(big.out.size(), 513u);
    EXPECT_EQ(big.out.substr(0, 64), abc);
}

TEST_F(ThemeTool, SealAndUnsealRoundTripThroughFilesAndPipes) {
    std::string plain;
    for (int i = 0; i < 300; ++i) plain += static_cast<char>(i * 7);
    const fs::path in = dir_ / "plain.bin", sealed = dir_ / "sealed.bin", back = dir_ / "back.bin";
    WriteFile(in, plain);
    ASSERT_EQ(Run({"seal", "--phrase", "abcdefghij", in.string(), sealed.string()}).status, 0);
    EXPECT_EQ(fs::file_size(sealed), nebrin::SealedSize(plain.size()));
    ASSERT_EQ(Run({"unseal", "--phrase", "abcdefghij", sealed.string(), back.string()}).status, 0);
    EXPECT_EQ(ReadFile(back), plain);

    // The same through standard input and output, and interchangeable with
    // the library's own sealing.
    const Result piped = Run({"seal", "--phrase", "p", "-", "-"}, plain);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.size(), nebrin::SealedSize(plain.size()));
    const Result unpiped = Run({"unseal", "--phrase", "p", "-", "-"}, piped.out);
    EXPECT_EQ(unpiped.out, plain);
    nebrin::SetPassPhrase("p");
    nebrin::Bytes lib;
    nebrin::DecryptStream(std::span(reinterpret_cast<const std::uint8_t*>(piped.out.data()), piped.out.size()), lib);
    EXPECT_EQ(std::string(lib.begin(), lib.end()), plain);

    // Data that is not a sealed stream fails and leaves no output file.
    WriteFile(dir_ / "short.bin", std::string(16, 'x'));
    const Result bad = Run({"unseal", "--phrase", "p", (dir_ / "short.bin").string(), (dir_ / "none").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Invalid file format"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(dir_ / "none"));
}

TEST_F(ThemeTool, VerifyAcceptsTheDefaultThemeAndNamesEveryProblemOfABrokenOne) {
    const Result good = Run({"verify", Pack(kThemeSource, "good.nbt").string()});
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_EQ(Lines(good.out).back(), "OK");

    const fs::path src = CopyTheme("broken");
    std::string ini = ReadFile(src / "00-settings.ini");
    const auto cut = [&](const std::string& from, const std::string& to) {
        const std::size_t at = ini.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        ini.replace(at, from.size(), to);
    };
    cut("DLChartTop=", "DLChartTopX=");
    cut("BWTop=", "BWTop=1a\nOld=");
    cut("OfflineBkgJPG=offline.jpg", "OfflineBkgJPG=");
    WriteFile(src / "00-settings.ini", ini);
    WriteFile(src / "07-minimize-over.bmp", "BM not really a bitmap");
    fs::copy_file(src / "08-minimize-normal.bmp", src / "13-onoff-online.bmp", fs::copy_options::overwrite_existing);
    const Result bad = Run({"verify", Pack(src, "bad.nbt").string()});
    EXPECT_EQ(bad.status, 1);
    const std::vector<std::string> expected = {"DLChartTop", "BWTop", "OfflineBkgJPG"};
    for (const std::string& key : expected) EXPECT_NE(bad.out.find(key), std::string::npos) << key << "\n" << bad.out;
    if (ImagesChecked(bad)) {
        EXPECT_NE(bad.out.find("member 7 "), std::string::npos) << bad.out;
        EXPECT_NE(bad.out.find("member 13 "), std::string::npos) << bad.out;
        EXPECT_EQ(Lines(bad.out).size(), 5u) << bad.out;
    }
    EXPECT_EQ(bad.out.find("OK\n"), std::string::npos);
}

TEST_F(ThemeTool, WrongUsageExitsWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"pack", "only-one"},
        {"list"},
        {"get", "file", "section"},
        {"digest"},
        {"digest", "--size", "many", "abc"},
        {"seal", "in", "out"},
        {"unseal", "--phrase"},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty());
    }
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("verify PKG"), std::string::npos);
}

TEST_F(ThemeTool, DamagedOrForeignInputFailsCleanly) {
    const std::string good = ReadFile(Pack(kThemeSource, "good.nbt"));
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string hugeCount = "NBT";
    hugeCount += std::string("\xff\xff\xff\x7f", 4);
    std::string negativeCount = "NBT";
    negativeCount += std::string("\xfe\xff\xff\xff", 4);
    std::string wrongSize = good;
    wrongSize[7] = '\x10';  // member 0 claims 16 bytes
    wrongSize[8] = '\0';
    wrongSize[9] = '\0';
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"empty", ""},
        {"noise", noise},
        {"lower-case magic", "nbt" + good.substr(3)},
        {"truncated", good.substr(0, good.size() / 2)},
        {"directory only", good.substr(0, 7 + 8 * 26)},
        {"huge count", hugeCount},
        {"negative count", negativeCount},
        {"sizes disagree", wrongSize},
    };
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        const fs::path f = dir_ / "input.nbt";
        WriteFile(f, data);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"list", f.string()},
                                                     {"verify", f.string()},
                                                     {"unpack", f.string(), (dir_ / "u").string()},
                                                     {"get", f.string(), "MainWindow", "Name"},
                                                     {"unseal", "--phrase", "x", f.string(), (dir_ / "o").string()}}) {
            const Result r = Run(args);
            EXPECT_EQ(r.signal, 0) << args[0];
            if (args[0] == "unseal") {
                // Any data of two blocks or more may happen to unseal.
                EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
            } else {
                EXPECT_EQ(r.status, 1) << args[0] << "\n" << r.out << r.err;
            }
        }
    }
    // Files that cannot be read at all.
    for (const std::string& path : {(dir_ / "missing.nbt").string(), dir_.string()}) {
        const Result r = Run({"verify", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    }
}

}  // namespace

namespace nebrin {
namespace {

// The provider's side of signed updates: a key made once and never
// overwritten, its public half for the theme, and signatures the program
// accepts.
TEST_F(ThemeTool, UpdateSigningKeysAndSignatures) {
    const fs::path key = dir_ / "update-key.pem", ini = dir_ / "update.ini";
    const Result made = Run({"keygen", key.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(fs::status(key).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(made.out.size(), 45u) << made.out;  // 44 characters and a line break
    const auto pub = ParseUpdateKey(made.out.substr(0, 44));
    ASSERT_TRUE(pub);
    const std::string pem = ReadFile(key);

    const Result again = Run({"keygen", key.string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("not overwritten"), std::string::npos) << again.err;
    EXPECT_EQ(ReadFile(key), pem);
    EXPECT_EQ(Run({"pubkey", key.string()}).out, made.out);

    const std::string descriptor = "[PROGRAM]\r\nversion=1.19\r\nsize=3\r\nsha256=" + std::string(64, 'a') + "\r\n";
    WriteFile(ini, descriptor);
    ASSERT_EQ(Run({"sign", key.string(), ini.string()}).status, 0);
    const std::string sig = ReadFile(dir_.string() + "/update.ini.sig");
    const auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_TRUE(VerifyUpdateSignature(*pub, bytes(descriptor), sig));
    EXPECT_FALSE(VerifyUpdateSignature(*pub, bytes(descriptor + " "), sig));

    // Not a key, usage errors.
    WriteFile(dir_ / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    EXPECT_EQ(Run({"sign", (dir_ / "not-a-key.pem").string(), ini.string()}).status, 1);
    EXPECT_EQ(Run({"pubkey", (dir_ / "missing.pem").string()}).status, 1);
    EXPECT_EQ(Run({"sign", key.string()}).status, 2);
    EXPECT_EQ(Run({"keygen"}).status, 2);
    EXPECT_FALSE(fs::exists(dir_ / "not-a-key.pem.sig"));
}

// A theme whose UpdateKey is there but no key does not pass; an empty one
// does (updates are then not signed).
TEST(ThemeUpdateKey, PresentMeansAValidKey) {
    const struct {
        const char* value;
        bool keyed, valid;
    } cases[] = {
        {"", false, true},
        {"   ", false, true},
        {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", true, true},
        {"  11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=  ", true, true},
        {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUR=", true, false},   // 31 bytes
        {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURoA", true, false},  // no padding: 33 bytes
        {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo", true, false},   // not a multiple of 4
        {"-----BEGIN PUBLIC KEY-----", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TMivenINI ini;
        const std::string text = "[AutoUpdate]\nUpdateKey=" + std::string(c.value) + "\n";
        ini.LoadFromBytes(std::string_view(text));
        if (c.valid) {
            EXPECT_EQ(ReadUpdateKey(ini).has_value(), c.keyed);
        } else {
            EXPECT_THROW((void)ReadUpdateKey(ini), std::runtime_error);
        }
        const auto problems = CheckThemeSettings(ini);
        const bool flagged = std::any_of(problems.begin(), problems.end(),
                                         [](const std::string& p) { return p.find("UpdateKey") != std::string::npos; });
        EXPECT_EQ(flagged, !c.valid);
    }
}

}  // namespace
}  // namespace nebrin
