// Preset files on disk: what a load applies, what it refuses without
// hanging, and saves that never lose the file they replace.
#include "plugin/src/shell/preset/preset_file.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io/util.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

using namespace vremo_plugin::shell::preset;
using vremo_plugin::framework::io::util::VecWriter;
using vremo_plugin::framework::io::util::WriteExt;
namespace fs = std::filesystem;

namespace {

// The JSON of a Fields record: parameter ids as string keys, which loading turns into the map {0:
// 0.25, 7: 0.5}.
constexpr std::string_view kFields = R"({"parameters":{"0":0.25,"7":0.5},"properties":{}})";

// A container of the given records (id, payload), in order.
std::vector<uint8_t> container(std::vector<std::pair<std::string, std::string>> records,
                               uint64_t version = 0) {
    // Layout: the version as a little-endian u64, then each record's id and payload through
    // write_payload, and a u64 zero at the end. Version 0 is the only one the loader accepts.
    std::vector<uint8_t> bytes;
    VecWriter out(bytes);
    WriteExt w(out);
    EXPECT_TRUE(w.write_u64_le(version));
    for (const auto& [id, payload] : records) {
        EXPECT_TRUE(w.write_payload(id));
        EXPECT_TRUE(w.write_payload(payload));
    }
    EXPECT_TRUE(w.write_u64_le(0));
    return bytes;
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // Binary mode keeps the bytes exactly as given.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no set order, so names are sorted before comparing.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(LoadPresetFile, AppliesOnlyTheFieldsRecord) {
    test_support::TempDir tmp;
    const fs::path file = tmp.path() / "From Elsewhere.bwk";
    // An undo history, a preset record and an unknown record around the
    // values: all skipped with a warning; of two "Fields" the later counts.
    write_file(file, container({{"Undo", "anything at all"},
                                {"Fields", R"({"parameters":{"0":0.9},"properties":{}})"},
                                {"PresetMeta", R"(xx{"pathInPresetDir":null})"},
                                {"Fields", std::string(kFields)},
                                {"Sneaky", ""}}));
    // Three records are ignored with a warning each: Undo, PresetMeta and Sneaky. The PresetMeta
    // payload is not valid JSON, yet it causes no error because it is never parsed. The first
    // Fields, with 0.9 for parameter 0, is replaced by the later one.
    test_support::LogCapture logs;
    auto values = load_preset_file(file);
    ASSERT_TRUE(values) << values.error().message;
    EXPECT_EQ(values->parameters, (tarvo::category::ParameterMap{{0, 0.25}, {7, 0.5}}));
    EXPECT_TRUE(values->properties.empty());
    EXPECT_EQ(logs.count("Ignoring the record", "WARN"), 3);
    EXPECT_EQ(logs.count("Ignoring the record Undo of a preset file"), 1);

    // A container without values applies none.
    write_file(file, container({}));
    // An empty container is no error; it just loads no parameters.
    values = load_preset_file(file);
    ASSERT_TRUE(values);
    EXPECT_TRUE(values->parameters.empty());
}

TEST(LoadPresetFile, RefusesWhatIsNotAPresetWithTheTextToShow) {
    test_support::TempDir tmp;
    const fs::path dir = tmp.path();
    // A FIFO with no writer: loading must report that it is not a regular file and return.
    ASSERT_EQ(mkfifo((dir / "Pipe.bwk").c_str(), 0600), 0); // no writer: a blocking open would hang
    fs::create_directory(dir / "Folder.bwk");
    { std::ofstream(dir / "Huge.bwk"); }
    // One byte over the limit, 8388609 bytes, as the expected message shows next to the limit of
    // 8388608.
    fs::resize_file(dir / "Huge.bwk", kMaxPresetFileBytes + 1); // sparse: costs no disk
    // Version 1 is refused.
    write_file(dir / "Version.bwk", container({{"Fields", std::string(kFields)}}, 1));
    auto truncated = container({{"Fields", std::string(kFields)}});
    // Dropping 12 bytes removes the 8-byte end marker and the last 4 bytes of the Fields payload,
    // so reading stops short.
    truncated.resize(truncated.size() - 12);
    write_file(dir / "Short.bwk", truncated);
    // A name holding a quote and a line break, and a Fields payload that is not complete JSON.
    write_file(dir / "Bad\"Name\n.bwk", container({{"Fields", "{"}}));

    struct Row {
        std::string name;
        std::string message;
    };
    // Failures before any content is read say opening, failures in the content say loading; $n
    // separates the quoted path from the reason.
    const std::string at = dir.string() + "/";
    const Row rows[] = {
        {"Missing.bwk", "Error opening preset file \"" + at + "Missing.bwk\": $n No such file or directory"},
        {"Pipe.bwk", "Error opening preset file \"" + at + "Pipe.bwk\": $n not a regular file"},
        {"Folder.bwk", "Error opening preset file \"" + at + "Folder.bwk\": $n not a regular file"},
        {"Huge.bwk",
         "Error opening preset file \"" + at +
             "Huge.bwk\": $n the file is too large (8388609 bytes; a preset holds at most 8388608)"},
        {"Version.bwk",
         "Error loading preset file \"" + at + "Version.bwk\": $n Unsupported state version: must be 0"},
        {"Short.bwk", "Error loading preset file \"" + at + "Short.bwk\": $n failed to fill whole buffer"},
    };
    for (const auto& row : rows) {
        auto values = load_preset_file(dir / row.name);
        ASSERT_FALSE(values) << row.name;
        EXPECT_EQ(values.error().message, row.message);
    }
    // The name is quoted with its quote and line break escaped; the JSON
    // error follows.
    auto bad = load_preset_file(dir / "Bad\"Name\n.bwk");
    ASSERT_FALSE(bad);
    // rfind(..., 0) == 0 is a prefix test, since the JSON error text that follows is not pinned.
    EXPECT_EQ(bad.error().message.rfind("Error loading preset file \"" + at + "Bad\\\"Name\\n.bwk\": $n ", 0),
              0u)
        << bad.error().message;
}

TEST(SavePresetFile, PutsTheExtensionOnAndWritesTheWholeFile) {
    struct Row {
        const char *chosen, *written;
    };
    // Only the last extension is replaced, whatever its case; a trailing dot counts as an empty
    // extension, and a leading-dot name has none, so .bwk is added after it.
    for (const Row& row : {Row{"/p/My Preset", "/p/My Preset.bwk"}, Row{"/p/a.txt", "/p/a.bwk"},
                           Row{"/p/a.BWK", "/p/a.bwk"}, Row{"/p/a.tar.gz", "/p/a.tar.bwk"},
                           Row{"/p/name.", "/p/name.bwk"}, Row{"/p/.hidden", "/p/.hidden.bwk"}})
        EXPECT_EQ(with_preset_extension(row.chosen, "bwk"), fs::path(row.written)) << row.chosen;

    test_support::TempDir tmp;
    const fs::path target = with_preset_extension(tmp.path() / "My Preset", "bwk");
    const auto bytes = container({{"Fields", std::string(kFields)}});
    ASSERT_TRUE(save_preset_file(target, bytes));
    EXPECT_EQ(read_file(target), bytes);
    // Only the target exists afterwards, so no other file is left in the folder.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"My Preset.bwk"});
    // umask can only be read by setting it, so it is set to 0 and put straight back; the saved
    // file must get the usual 0666 less the umask.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // Saving again replaces the file whole.
    const auto shorter = container({});
    // The shorter container must replace the file whole, with no bytes of the longer one left at
    // the end.
    ASSERT_TRUE(save_preset_file(target, shorter));
    EXPECT_EQ(read_file(target), shorter);
    auto loaded = load_preset_file(target);
    ASSERT_TRUE(loaded);
}

TEST(SavePresetFile, AFailedWriteLeavesTheOldFile) {
    test_support::TempDir tmp;
    const fs::path target = tmp.path() / "Keep Me.bwk";
    const auto old_bytes = container({{"Fields", std::string(kFields)}});
    write_file(target, old_bytes);

    // A full disk, made by a file size limit for this process: the write
    // fails part-way.
    const std::vector<uint8_t> big(64 * 1024, 0x20);
    {
        // SIGXFSZ is ignored so that passing the size limit makes the write fail with File too
        // large instead of ending the process.
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        // 4096 bytes allowed against a 64 KiB payload, so the write fails part-way.
        limited.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const auto status = save_preset_file(target, big);
        // The limit and handler are restored before the assertions, as a failing ASSERT returns at
        // once and would leave them in place.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        sigaction(SIGXFSZ, &previous, nullptr);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message,
                  "Error writing preset file \"" + target.string() + "\": $n File too large");
    }
    EXPECT_EQ(read_file(target), old_bytes);
    // The old file is unchanged and no other file is left next to it.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"Keep Me.bwk"});

    // A folder in the file's place stays, and so does what is in it.
    fs::create_directory(tmp.path() / "Taken.bwk");
    write_file(tmp.path() / "Taken.bwk" / "inside", old_bytes);
    // The target is a folder holding a file; saving must fail with Is a directory and leave both
    // untouched.
    auto status = save_preset_file(tmp.path() / "Taken.bwk", old_bytes);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message,
              "Error writing preset file \"" + (tmp.path() / "Taken.bwk").string() + "\": $n Is a directory");
    EXPECT_EQ(read_file(tmp.path() / "Taken.bwk" / "inside"), old_bytes);
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"Keep Me.bwk", "Taken.bwk"}));

    // No folder to write into.
    status = save_preset_file(tmp.path() / "Gone" / "x.bwk", old_bytes);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "Error creating preset file \"" +
                                          (tmp.path() / "Gone" / "x.bwk").string() +
                                          "\": $n No such file or directory");
}

TEST(PresetMetaForFile, PathUnderTheRootAndTheStem) {
    test_support::TempDir tmp;
    const fs::path root = tmp.path() / "Presets";
    // A wheel rooted at root for the bwk extension, with Init Preset as its pinned stem.
    const auto wheel = vremo_plugin::framework::io::file::wheel::FileWheel::new_with_pinned_root_file_stem(
        root, "bwk", {}, "Init Preset");
    struct Row {
        fs::path file;
        PresetMeta meta;
    };
    // The path is relative to the root with / separators, or nullopt outside it, and the display
    // name is the file stem (x.tar for x.tar.bwk). With bytes that are not UTF-8, the path gets
    // U+FFFD and the display name is empty. dirty is false for every file.
    const Row rows[] = {
        {root / "Init Preset.bwk", {"Init Preset.bwk", "Init Preset", false}},
        {root / "Pads" / "Soft.bwk", {"Pads/Soft.bwk", "Soft", false}},
        {root / "x.tar.bwk", {"x.tar.bwk", "x.tar", false}},
        {tmp.path() / "Outside.bwk", {std::nullopt, "Outside", false}},
        {root / "Bad\xff.bwk", {"Bad\xef\xbf\xbd.bwk", "", false}},
    };
    for (const auto& row : rows) {
        const PresetMeta meta = preset_meta_for_file(row.file, wheel);
        EXPECT_EQ(meta.path_in_preset_dir, row.meta.path_in_preset_dir) << row.file;
        EXPECT_EQ(meta.display_name, row.meta.display_name) << row.file;
        EXPECT_FALSE(meta.dirty);
    }
}
