// The preset file wheel: the path order, stepping from the anchor, the menu
// model and the way back from a menu id to a file.
#include "plugin/src/framework/io/file/wheel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_folders.hpp"
#include "tests/support/temp_dir.hpp"

using namespace vremo_plugin::framework::io::file;
using namespace vremo_plugin::framework::io::file::wheel;
using vremo_plugin::platform::editor::menu::MenuEntry;
using vremo_plugin::platform::editor::menu::MenuItem;
using vremo_plugin::platform::editor::menu::Submenu;
namespace fs = std::filesystem;
using test_support::folder;
using namespace std::chrono_literals;

namespace {

// The tree's files in the wheel's order, as flat paths.
std::vector<FlatPath> sorted_flat_paths(const FileFolder& tree,
                                        std::optional<std::string_view> pinned_stem = std::nullopt) {
    std::vector<FlatPath> paths;
    for (const auto& key : tree.sorted_path_keys(pinned_stem))
        paths.push_back(key.path());
    return paths;
}

std::strong_ordering compare(const FlatPath& a, const FlatPath& b,
                             std::optional<std::string_view> pinned_stem = std::nullopt) {
    return PathKey(a, pinned_stem) <=> PathKey(b, pinned_stem);
}

// The example preset folder, as the scan delivers it (names in byte order).
FileFolder example_tree() {
    return folder("Presets", {folder("Pads", {}, {"Soft.bwk"})}, {"A.bwk", "Init Preset.bwk", "b.bwk"});
}

// A readable picture of a menu: "Title" for a submenu, followed by its
// children indented; "title [id]" for an item, "(disabled)" when it is.
void describe(const MenuEntry& entry, std::string indent, std::vector<std::string>& out) {
    if (const auto* item = std::get_if<MenuItem>(&entry)) {
        out.push_back(indent + item->title + " [" + item->id + "]" + (item->enabled ? "" : " (disabled)"));
        return;
    }
    const auto& sub = std::get<Submenu>(entry);
    out.push_back(indent + "<" + sub.title + ">" + (sub.enabled ? "" : " (disabled)"));
    for (const auto& child : sub.children)
        describe(child, indent + "  ", out);
}

std::vector<std::string> describe(const Submenu& menu) {
    std::vector<std::string> out;
    describe(MenuEntry(menu), "", out);
    return out;
}

struct CountingHost {
    CountingHost() {
        host.host_data = this;
        host.request_callback = [](const clap_host_t* h) {
            static_cast<CountingHost*>(h->host_data)->callbacks.fetch_add(1, std::memory_order_relaxed);
        };
    }
    clap_host_t host{};
    vremo_plugin::framework::host::CallbackRelay relay{&host};
    std::atomic<int> callbacks{0};
};

// A wheel over a folder that does not exist yet: its discoverer sends one
// empty tree at once (one callback) and, with this timing, no other while a
// test runs. The tests hand the wheel their own trees.
class Wheel : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (host.callbacks.load() < 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(host.callbacks.load(), 1);
    }

    FileWheel make(std::optional<std::string> pinned = "Init Preset") {
        return FileWheel::new_with_extensions_and_pinned_root_file_stem(
            root, {"bwk"}, vremo_plugin::framework::host::CallbackRequester(&host.relay), std::move(pinned),
            {std::chrono::hours(1), 11});
    }

    // The one path offered since the last call, and that its offer asked
    // for one callback.
    std::optional<fs::path> offered(FileWheel& w) {
        auto path = w.take_selected();
        EXPECT_EQ(host.callbacks.load() - callbacks_seen, path ? 1 : 0);
        callbacks_seen = host.callbacks.load();
        return path;
    }

    fs::path at(const FlatPath& flat) const {
        fs::path p = root;
        for (const auto& c : flat)
            p /= c;
        return p;
    }

    test_support::TempDir tmp;
    const fs::path root = tmp.path() / "Presets";
    CountingHost host;
    FileWheel wheel = make();
    int callbacks_seen = 1;
};

} // namespace

TEST(PathOrder, ExampleTreeSortsCaseInsensitivelyWithThePinnedFileFirst) {
    const FileFolder tree = example_tree();
    EXPECT_EQ(sorted_flat_paths(tree, "Init Preset"),
              (std::vector<FlatPath>{{"Init Preset.bwk"}, {"A.bwk"}, {"b.bwk"}, {"Pads", "Soft.bwk"}}));
    EXPECT_EQ(sorted_flat_paths(tree),
              (std::vector<FlatPath>{{"A.bwk"}, {"b.bwk"}, {"Init Preset.bwk"}, {"Pads", "Soft.bwk"}}));
}

TEST(PathOrder, Comparisons) {
    using std::strong_ordering;
    struct Row {
        FlatPath a, b;
        strong_ordering ci;     // without a pinned stem
        strong_ordering pinned; // with the pinned stem "Init Preset"
    };
    const Row rows[] = {
        // Folders and files interleave by name.
        {{"zeta.bwk"}, {"Alpha", "x.bwk"}, strong_ordering::greater, strong_ordering::greater},
        {{"zeta.bwk"}, {"zz", "x.bwk"}, strong_ordering::less, strong_ordering::less},
        // A path that runs out first is less.
        {{"Pads"}, {"Pads", "Soft.bwk"}, strong_ordering::less, strong_ordering::less},
        // Names that differ only in letter case: by their bytes, never equal.
        {{"A.bwk"}, {"a.bwk"}, strong_ordering::less, strong_ordering::less},
        {{"Pads", "x.bwk"}, {"pads", "y.bwk"}, strong_ordering::less, strong_ordering::less},
        {{"pads", "x.bwk"}, {"Pads", "y.bwk"}, strong_ordering::less, strong_ordering::less},
        {{"a.bwk"}, {"a.bwk"}, strong_ordering::equal, strong_ordering::equal},
        // Full Unicode lower case, not ASCII only: "Ä" sorts with "ä", after "z".
        {{"Äther.bwk"}, {"zebra.bwk"}, strong_ordering::greater, strong_ordering::greater},
        {{"Äther.bwk"}, {"äther.bwk"}, strong_ordering::less, strong_ordering::less},
        {{"ΣΟΦΙΑ.bwk"}, {"σοφια.bwk"}, strong_ordering::less, strong_ordering::less},
        // Only a top-level file with exactly the pinned stem is pinned.
        {{"Init Preset.bwk"}, {"A.bwk"}, strong_ordering::greater, strong_ordering::less},
        {{"init preset.bwk"}, {"A.bwk"}, strong_ordering::greater, strong_ordering::greater},
        {{"Pads", "Init Preset.bwk"}, {"A.bwk"}, strong_ordering::greater, strong_ordering::greater},
        {{"Init Preset.BWK"}, {"Init Preset.bwk"}, strong_ordering::less, strong_ordering::less},
        // An empty path is compared by name, pinned or not.
        {{}, {"Init Preset.bwk"}, strong_ordering::less, strong_ordering::less},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.a) + " vs " + ::testing::PrintToString(row.b));
        EXPECT_EQ(compare(row.a, row.b), row.ci);
        EXPECT_EQ(compare(row.b, row.a), 0 <=> row.ci);
        EXPECT_EQ(compare(row.a, row.b, "Init Preset"), row.pinned);
        EXPECT_EQ(compare(row.b, row.a, "Init Preset"), 0 <=> row.pinned);
    }
}

TEST(PresetMenu, ExampleTreeShowsThePinnedItemThenFoldersThenFiles) {
    const Submenu menu =
        create_menu_with_pinned_root_file_stem(example_tree(), "PRESET:", "No presets found", "Init Preset");
    EXPECT_THAT(describe(menu), ::testing::ElementsAre("<Presets>",                              //
                                                       "  Init Preset [PRESET:Init Preset.bwk]", //
                                                       "  <Pads>",                               //
                                                       "    Soft [PRESET:Pads/\\Soft.bwk]",      //
                                                       "  A [PRESET:A.bwk]",                     //
                                                       "  b [PRESET:b.bwk]"));
}

TEST(PresetMenu, FolderOrderEmptyFoldersAndUnpinnedNames) {
    // Sub-folders before files, each in the tree's byte order; empty folders
    // (also ones holding only empty folders) get no entry; lower-case "init
    // preset" and an "Init Preset" in a sub-folder are ordinary items.
    const FileFolder tree = folder("Presets",
                                   {folder("Empty"), folder("Hollow", {folder("Deeper")}),
                                    folder("Keys", {}, {"Init Preset.bwk", "x.tar.bwk"})},
                                   {"Z.bwk", "init preset.bwk"});
    EXPECT_THAT(
        describe(create_menu_with_pinned_root_file_stem(tree, "PRESET:", "No presets found", "Init Preset")),
        ::testing::ElementsAre("<Presets>",                                       //
                               "  <Keys>",                                        //
                               "    Init Preset [PRESET:Keys/\\Init Preset.bwk]", //
                               "    x.tar [PRESET:Keys/\\x.tar.bwk]",             //
                               "  Z [PRESET:Z.bwk]",                              //
                               "  init preset [PRESET:init preset.bwk]"));
}

TEST(PresetMenu, NoFilesGivesOneDisabledItem) {
    for (const FileFolder& tree :
         {folder(""), folder("Presets"),
          folder("Presets", {folder("Empty"), folder("Hollow", {folder("Deeper")})})}) {
        EXPECT_THAT(describe(create_menu_with_pinned_root_file_stem(tree, "PRESET:", "No presets found",
                                                                    "Init Preset")),
                    ::testing::ElementsAre("<>", "  No presets found [] (disabled)"));
    }
}

// A menu at most so many levels deep (the top one counts): a folder whose
// files lie deeper is left out whole, and counted once.
TEST(PresetMenu, FoldersDeeperThanTheLimitAreLeftOut) {
    // Levels: Presets 1, A 2, B 3, C 4, D 5.
    const FileFolder tree = folder(
        "Presets", {folder("A", {folder("B", {folder("C", {folder("D", {}, {"d.bwk"})})}, {"b.bwk"})})},
        {"Top.bwk"});
    struct Row {
        size_t max_depth;
        std::vector<std::string> menu;
        size_t left_out;
    };
    const std::vector<std::string> whole = {"<Presets>",
                                            "  <A>",
                                            "    <B>",
                                            "      <C>",
                                            "        <D>",
                                            "          d [PRESET:A/\\B/\\C/\\D/\\d.bwk]",
                                            "      b [PRESET:A/\\B/\\b.bwk]",
                                            "  Top [PRESET:Top.bwk]"};
    const Row rows[] = {
        {5, whole, 0},
        {64, whole, 0},
        // C holds nothing within four levels: it goes with D.
        {4, {"<Presets>", "  <A>", "    <B>", "      b [PRESET:A/\\B/\\b.bwk]", "  Top [PRESET:Top.bwk]"}, 1},
        {3, {"<Presets>", "  <A>", "    <B>", "      b [PRESET:A/\\B/\\b.bwk]", "  Top [PRESET:Top.bwk]"}, 1},
        {2, {"<Presets>", "  Top [PRESET:Top.bwk]"}, 1},
        {1, {"<Presets>", "  Top [PRESET:Top.bwk]"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.max_depth);
        size_t left_out = 99;
        const Submenu menu = create_menu_with_pinned_root_file_stem(tree, "PRESET:", "No presets found",
                                                                    "Init Preset", row.max_depth, &left_out);
        EXPECT_EQ(describe(menu), row.menu);
        EXPECT_EQ(left_out, row.left_out);
    }
    // Nothing within the limit: the menu says so.
    size_t left_out = 0;
    EXPECT_THAT(describe(create_menu_with_pinned_root_file_stem(
                    folder("Presets", {folder("A", {}, {"a.bwk"})}), "PRESET:", "No presets found",
                    "Init Preset", 1, &left_out)),
                ::testing::ElementsAre("<>", "  No presets found [] (disabled)"));
    EXPECT_EQ(left_out, 1u);
}

TEST(PresetMenu, IdsLeadBackToTheirFilesAndNowhereElse) {
    const fs::path root = "/presets/root";
    EXPECT_EQ(menu_item_id_to_path("Pads/\\Soft.bwk", root), root / "Pads" / "Soft.bwk");
    EXPECT_EQ(menu_item_id_to_path("Init Preset.bwk", root), root / "Init Preset.bwk");
    // Backslashes are ordinary name characters; only slash + backslash separates.
    EXPECT_EQ(menu_item_id_to_path("a\\/\\\\b.bwk", root), root / "a\\" / "\\b.bwk");
    for (std::string_view bad : {"", "..", ".", "Pads/\\..", "Pads/\\../\\..", "../x.bwk", "a/b.bwk",
                                 "Pads/\\", "/\\x.bwk", "/etc/passwd"}) {
        EXPECT_EQ(menu_item_id_to_path(bad, root), std::nullopt) << bad;
    }
    EXPECT_EQ(menu_item_id_to_path(std::string_view("a\0b.bwk", 7), root), std::nullopt);
}

TEST_F(Wheel, StepsThroughTheExampleFromTheAnchor) {
    wheel.take_tree(example_tree());
    ASSERT_EQ(wheel.paths(),
              (std::vector<FlatPath>{{"Init Preset.bwk"}, {"A.bwk"}, {"b.bwk"}, {"Pads", "Soft.bwk"}}));
    struct Row {
        FlatPath anchor;
        bool forward;
        FlatPath expected;
    };
    const Row rows[] = {
        {{}, true, {"Init Preset.bwk"}},                    // empty anchor: the first file...
        {{}, false, {"Pads", "Soft.bwk"}},                  // ...or the last
        {{"A.bwk"}, true, {"b.bwk"}},                       //
        {{"A.bwk"}, false, {"Init Preset.bwk"}},            //
        {{"Pads", "Soft.bwk"}, true, {"Init Preset.bwk"}},  // wraps around at the end...
        {{"Init Preset.bwk"}, false, {"Pads", "Soft.bwk"}}, // ...and at the start
        // A file that is gone (or saved and not yet scanned): the neighbours of its name.
        {{"Ant.bwk"}, true, {"b.bwk"}},
        {{"Ant.bwk"}, false, {"A.bwk"}},
        {{"c.bwk"}, true, {"Pads", "Soft.bwk"}},
        {{"zz.bwk"}, true, {"Init Preset.bwk"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.anchor) + (row.forward ? " forward" : " backward"));
        wheel.update_anchor(at(row.anchor));
        ASSERT_EQ(wheel.anchor(), row.anchor);
        wheel.cycle(row.forward);
        EXPECT_EQ(wheel.anchor(), row.expected);
        EXPECT_EQ(offered(wheel), at(row.expected));
    }
}

TEST_F(Wheel, CaseDuplicatesAreSteppedOneByOneBothWays) {
    wheel.take_tree(folder("Presets", {}, {"A.bwk", "B.bwk", "a.bwk"}));
    ASSERT_EQ(wheel.paths(), (std::vector<FlatPath>{{"A.bwk"}, {"a.bwk"}, {"B.bwk"}}));
    wheel.update_anchor(at({"A.bwk"}));
    std::vector<FlatPath> forward, backward;
    for (int i = 0; i < 4; ++i) {
        wheel.cycle(true);
        forward.push_back(wheel.anchor());
    }
    for (int i = 0; i < 4; ++i) {
        wheel.cycle(false);
        backward.push_back(wheel.anchor());
    }
    EXPECT_EQ(forward, (std::vector<FlatPath>{{"a.bwk"}, {"B.bwk"}, {"A.bwk"}, {"a.bwk"}}));
    EXPECT_EQ(backward, (std::vector<FlatPath>{{"A.bwk"}, {"B.bwk"}, {"a.bwk"}, {"A.bwk"}}));
}

TEST_F(Wheel, OneFileStepsToItselfAndAnEmptyFolderDoesNothing) {
    // Before the first tree nothing moves.
    wheel.cycle(true);
    EXPECT_EQ(offered(wheel), std::nullopt);

    wheel.take_tree(folder("Presets", {folder("Only", {}, {"X.bwk"})}));
    for (bool forward : {true, false}) {
        wheel.update_anchor(root);
        wheel.cycle(forward);
        EXPECT_EQ(offered(wheel), root / "Only" / "X.bwk");
        wheel.cycle(forward);
        EXPECT_EQ(offered(wheel), root / "Only" / "X.bwk");
    }
    // Nor in a folder of empty folders.
    wheel.take_tree(folder("Presets", {folder("Empty")}));
    wheel.cycle(false);
    EXPECT_EQ(offered(wheel), std::nullopt);
    EXPECT_EQ(wheel.anchor(), (FlatPath{"Only", "X.bwk"}));
}

TEST_F(Wheel, SelectOffersAnyPathAndMovesTheAnchorOnlyUnderTheRoot) {
    wheel.take_tree(example_tree());
    wheel.select(root / "Pads" / ".." / "A.bwk");
    EXPECT_EQ(wheel.anchor(), (FlatPath{"A.bwk"}));
    EXPECT_EQ(offered(wheel), root / "A.bwk");

    // Outside the folder (a sibling whose name only starts like it, too): it
    // is offered, the anchor stays, so stepping goes on from the old place.
    for (const fs::path& outside : {tmp.path() / "Elsewhere.bwk", tmp.path() / "PresetsOld" / "x.bwk"}) {
        wheel.select(outside);
        EXPECT_EQ(offered(wheel), outside);
        EXPECT_EQ(wheel.anchor(), (FlatPath{"A.bwk"}));
    }
    wheel.cycle(true);
    EXPECT_EQ(offered(wheel), root / "b.bwk");

    // A relative path is taken from the working directory.
    const fs::path relative = "some/../where.bwk";
    wheel.select(relative);
    EXPECT_EQ(offered(wheel), fs::current_path() / "where.bwk");

    // The root itself (with or without a trailing separator) is the empty anchor.
    wheel.update_anchor(root.string() + "/");
    EXPECT_EQ(wheel.anchor(), FlatPath{});
    EXPECT_EQ(offered(wheel), std::nullopt);
}

TEST_F(Wheel, TheMenuComesWithEachTree) {
    auto with_menu = FileWheel::new_with_extensions_and_pinned_root_file_stem(
        root, {"bwk"}, {}, "Init Preset", {std::chrono::hours(1), 11},
        MenuTexts{"PRESET:", "No presets found", 64});
    EXPECT_THAT(describe(with_menu.menu()), ::testing::ElementsAre("<>", "  No presets found [] (disabled)"));
    with_menu.take_tree(example_tree());
    EXPECT_EQ(with_menu.menu(), create_menu_with_pinned_root_file_stem(
                                    example_tree(), "PRESET:", "No presets found", "Init Preset"));
    EXPECT_EQ(wheel.menu(), Submenu{}) << "no texts, no menu";
}

TEST_F(Wheel, ChoicesOfOneTickLoadOnlyTheNewest) {
    wheel.take_tree(example_tree());
    wheel.cycle(true);
    wheel.cycle(true);
    wheel.select(root / "Pads" / "Soft.bwk");
    EXPECT_EQ(host.callbacks.load(), 4);
    EXPECT_EQ(wheel.take_selected(), root / "Pads" / "Soft.bwk");
    EXPECT_EQ(wheel.take_selected(), std::nullopt);
}

TEST(MakeAbsolute, ResolvesDotsLexically) {
    EXPECT_EQ(make_absolute("/a/b/../c/./d"), fs::path("/a/c/d"));
    EXPECT_EQ(make_absolute("x/../y"), fs::current_path() / "y");
}
