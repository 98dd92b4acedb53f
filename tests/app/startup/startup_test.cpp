#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/data_subfolders.h"
#include "app/install_record.h"
#include "app/update_config.h"
#include "velto/log_capture.h"
#include "velto/process/process.h"

namespace fs = std::filesystem;

namespace {

fs::path temp_dir(const std::string& name) {
    auto dir = fs::path(testing::TempDir()) / ("velto-startup-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

core::SemanticVersion v(std::string_view text) {
    return core::parse_version_string(text).value();
}

}  // namespace

TEST(DataSubfolders, PathsOnlyWithADataFolder) {
    const auto d = app::data_subfolders(fs::path("/d"));
    EXPECT_EQ(d.thumbnails, fs::path("/d/vignettes"));
    EXPECT_EQ(d.recovery, fs::path("/d/recuperation"));
    EXPECT_EQ(d.ocr_data, fs::path("/d/tessdata"));
    EXPECT_EQ(d.font_packs, fs::path("/d/polices-cjk"));
    EXPECT_EQ(d.stored_state, fs::path("/d/app.ron"));
    const auto none = app::data_subfolders(std::nullopt);
    EXPECT_FALSE(none.thumbnails || none.recovery || none.ocr_data || none.font_packs || none.stored_state);
}

TEST(RelaunchCopies, ClaimedOnceWithdrawnAndAlwaysReopened) {
    const auto dir = temp_dir("claim");
    const fs::path copy = dir / "recuperation" / "sous" / "copie-1.pdf";
    app::ReopenList list;
    list.entries.push_back({app::ReopenEntry::Kind::File, "/doc/a.pdf", std::nullopt, 7});
    list.entries.push_back({app::ReopenEntry::Kind::Copy, copy, fs::path("/doc/b.pdf"), 8});
    list.active = 1;

    std::vector<fs::path> offered = {dir / "recuperation" / "autre.pdf", copy};
    auto withdraw = [&](const fs::path& p) { std::erase(offered, p); };

    velto::log::CaptureSink capture;
    auto first = app::claim_relaunch_documents(list, withdraw);
    EXPECT_EQ(first.targets, (std::vector<app::ReopenTarget>{{"/doc/a.pdf", 7}, {copy, 8}}));
    EXPECT_EQ(first.active, 1u);
    ASSERT_EQ(first.claimed.size(), 1u);
    EXPECT_EQ(first.claimed[0].source, fs::path("/doc/b.pdf"));
    EXPECT_EQ(first.claimed[0].lock.path(), copy.parent_path() / "copie-1.lock");
    EXPECT_EQ(offered, (std::vector<fs::path>{dir / "recuperation" / "autre.pdf"}));
    EXPECT_EQ(capture.count(velto::log::Level::Warn), 0u);

    // Another holder (here: a second open description, as another instance
    // would have) keeps the lock; the copy still reopens, with one warning.
    auto second = app::claim_relaunch_documents(list, withdraw);
    EXPECT_TRUE(second.claimed.empty());
    EXPECT_EQ(second.targets.size(), 2u);
    EXPECT_EQ(capture.count(velto::log::Level::Warn), 1u);
    EXPECT_TRUE(capture.contains(velto::log::Level::Warn, "zezividi_app::app::recovery",
                                 "copie de relance déjà prise par une autre instance"));

    // Released with the claim.
    first.claimed.clear();
    EXPECT_TRUE(app::place_file_under_formatted_name(copy.parent_path(), "copie-1").has_value());
}

TEST(RelaunchCopies, LockFailuresAreErrors) {
    const auto dir = temp_dir("lockfail");
    std::ofstream(dir / "fichier") << "x";
    auto in_file = app::place_file_under_formatted_name(dir / "fichier" / "sous", "c");
    ASSERT_FALSE(in_file.has_value());
    EXPECT_NE(in_file.error().find("impossible à créer"), std::string::npos);
    fs::create_symlink(dir / "ailleurs", dir / "lien.lock");
    auto link = app::place_file_under_formatted_name(dir, "lien");
    ASSERT_FALSE(link.has_value()) << "a link in place of the lock file is not followed";
    EXPECT_FALSE(fs::exists(dir / "ailleurs"));
}

TEST(Versions, SemanticPrecedence) {
    const char* ascending[] = {
        "0.1.9",         "0.1.24",         "0.1.25-alpha", "0.1.25-alpha.1", "0.1.25-alpha.beta",
        "0.1.25-beta.2", "0.1.25-beta.11", "0.1.25-rc.1",  "0.1.25",         "1.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_EQ(app::compare_versions(v(ascending[i]), v(ascending[i + 1])), -1) << ascending[i];
        EXPECT_EQ(app::compare_versions(v(ascending[i + 1]), v(ascending[i])), 1) << ascending[i];
    }
    EXPECT_EQ(app::compare_versions(v("0.1.25+build"), v("0.1.25")), 0);
}

TEST(UpdateFolder, OnlyOtherVersionFoldersAreRemoved) {
    const auto dir = temp_dir("clean");
    for (const char* name : {"0.1.24", "0.1.25", "precedente", "notes", "0.1.26-rc.1"})
        fs::create_directories(dir / name / "dedans");
    std::ofstream(dir / "0.1.23") << "fichier";
    fs::create_directories(dir.parent_path() / (dir.filename().string() + "-cible") / "garde");
    fs::create_directory_symlink(dir.parent_path() / (dir.filename().string() + "-cible"), dir / "0.1.20");

    app::clean_update_folder(dir, v("0.1.25"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"0.1.20", "0.1.23", "0.1.25", "notes", "precedente"}));
    EXPECT_TRUE(fs::exists(dir.parent_path() / (dir.filename().string() + "-cible") / "garde"));
    app::clean_update_folder(dir / "absent", v("0.1.25"));  // silent
}

TEST(InstallRecordFile, ParsingRules) {
    auto r = app::parse_install_record(
        "  zezividi-install 1 \r\n"
        "schema +3\n"
        "from 0.1.24\r\n"
        "to pas-une-version\n"
        "to  0.1.25 \n"
        "previous   \n"
        "previous /m/precedente/setup.exe\n"
        "From 9.9.9\n"
        "sans-espace\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->schema, 3u);
    EXPECT_EQ(r->from, v("0.1.24"));
    EXPECT_EQ(r->to, v("0.1.25"));
    EXPECT_EQ(r->previous, fs::path("/m/precedente/setup.exe"));

    auto bad_values = app::parse_install_record("zezividi-install 1\nschema x\nto 0.1\n");
    ASSERT_TRUE(bad_values);
    EXPECT_EQ(bad_values->schema, 1u);
    EXPECT_FALSE(bad_values->to);

    EXPECT_FALSE(app::parse_install_record("zezividi-install 2\nfrom 0.1.24\n"));
    EXPECT_FALSE(app::parse_install_record(""));
    EXPECT_FALSE(app::parse_install_record("zezividi-install 1\nprevious /x\xff\n"));
}

TEST(InstallRecordFile, RollbackNeedsTheInstalledVersionAnOlderFromAndTheInstaller) {
    const auto dir = temp_dir("rollback");
    const fs::path installer = dir / "precedente" / "setup.exe";
    fs::create_directories(installer.parent_path());
    std::ofstream(installer) << "x";
    auto write = [&](const std::string& from, const std::string& to) {
        std::ofstream(dir / "derniere-installation.txt") << "zezividi-install 1\nfrom " << from << "\nto "
                                                         << to << "\nprevious " << installer.string() << "\n";
        return app::read_install_record(dir);
    };
    const auto running = v("0.1.25");
    EXPECT_EQ(app::rollback_version(write("0.1.24", "0.1.25"), running), v("0.1.24"));
    EXPECT_FALSE(app::rollback_version(write("0.1.26", "0.1.25"), running));
    EXPECT_FALSE(app::rollback_version(write("0.1.24", "0.1.26"), running));
    auto record = write("0.1.24", "0.1.25");
    fs::remove(installer);
    EXPECT_FALSE(app::rollback_version(record, running));
    EXPECT_FALSE(app::rollback_version(std::nullopt, running));
    fs::remove(dir / "derniere-installation.txt");
    EXPECT_FALSE(app::read_install_record(dir));
}

TEST(UpdateConfiguration, InstalledOrPortableKeyAndFolders) {
    const auto dir = temp_dir("config");
    const auto program = dir / "programme";
    fs::create_directories(program / "unins000.exe");  // a folder of that name does not count
    const std::string key =
        "untrusted comment: minisign public key\nRWQAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYn\n";
    auto portable = app::make_update_config(dir / "data", program, "https://serveur.example/", key);
    EXPECT_FALSE(portable.package);
    EXPECT_EQ(portable.manifest_address, "https://serveur.example/update/{canal}/manifest.txt");
    EXPECT_EQ(portable.verification_key, key);
    EXPECT_EQ(portable.version, v("0.1.25"));
    EXPECT_EQ(portable.download_folder, dir / "data" / "mises-a-jour");
    EXPECT_EQ(portable.program_folder, program);

    fs::remove(program / "unins000.exe");
    fs::create_symlink(dir / "ailleurs", program / "unins000.exe");
    std::ofstream(dir / "ailleurs") << "x";
    EXPECT_FALSE(app::is_installed_copy(program)) << "a link does not count either";
    fs::remove(program / "unins000.exe");
    std::ofstream(program / "unins000.exe") << "x";
    auto installed = app::make_update_config(std::nullopt, program, "", "");
    EXPECT_EQ(installed.package, "x64");
    EXPECT_FALSE(installed.manifest_address);
    EXPECT_FALSE(installed.verification_key);
    EXPECT_FALSE(installed.download_folder);
    EXPECT_FALSE(app::is_installed_copy(std::nullopt));

    auto built = app::read_update_config(dir / "data");
    EXPECT_EQ(built.program_folder, velto::process::current_executable_path()->parent_path());
}

TEST(UpdateConfiguration, PublicKeyForm) {
    const std::pair<const char*, bool> cases[] = {
        {"RWQAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYn", true},
        {"RUQAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYn", true},
        {"untrusted comment: a\nuntrusted comment: "
         "b\r\nRWQAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYn",
         true},
        {"RXgAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYn", false},  // not "Ed"
        {"RWQAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSY=", false},  // 41 bytes
        {"RWQAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSY!", false},
        {"RWQAAQIDBAUGBwgJCgsMDQ4PEBESExQV\nFhcYGRobHB0eHyAhIiMkJSYn", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(app::is_valid_public_key_text(text), valid) << text;
}
