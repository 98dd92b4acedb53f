#include "app/startup_failure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/i18n.h"

using G = app::GraphicsBackend;

namespace {

struct Language {
    explicit Language(std::uint8_t lang) : before(app::thread_language()) { app::set_thread_language(lang); }
    ~Language() { app::set_thread_language(before); }
    std::uint8_t before;
};

}  // namespace

TEST(StartupFailure, FrenchMessageWithoutFailures) {
    Language fr(app::kLanguageFrench);
    const std::string m = app::startup_failure_message({});
    // Title, blank line, explanation, blank line, the empty tried list.
    const std::string title = std::string(app::message_text("startup-failure-title"));
    const std::string text = std::string(app::message_text("startup-failure-text"));
    EXPECT_EQ(
        m, title + "\n\n" + text + "\n\n" + app::message_text_args("gpu-failure-tried", {{"backends", ""}}));
    EXPECT_EQ(m.substr(0, title.size()), "Velto PDF ne peut pas s'ouvrir");
}

TEST(StartupFailure, OneDetailLinePerFailureInTheChosenLanguage) {
    const std::vector<app::BackendFailure> failures = {{G::Auto, "échec simulé du moteur auto"},
                                                       {G::Vulkan, "ligne 1\nligne 2"}};
    {
        Language fr(app::kLanguageFrench);
        const std::string m = app::startup_failure_message(failures);
        EXPECT_NE(m.find("essayés\u00A0: Automatique, Vulkan."), std::string::npos) << m;
        // The message ends with the last detail line, its own line feed removed.
        const std::string tail = "\n\nAutomatique : échec simulé du moteur auto\nVulkan : ligne 1\nligne 2";
        ASSERT_GE(m.size(), tail.size());
        EXPECT_EQ(m.substr(m.size() - tail.size()), tail);
    }
    {
        Language de(app::kLanguageGerman);
        const std::string m =
            app::startup_failure_message({{G::Software, "x"}, {G::Gl, "y"}, {G::Dx12, "z"}});
        EXPECT_EQ(m.rfind("Velto PDF kann nicht geöffnet werden\n\n", 0), 0u) << m;
        EXPECT_NE(m.find("Software-Rendering, OpenGL, Direct3D 12"), std::string::npos) << m;
        EXPECT_NE(m.find("\nSoftware-Rendering : x\nOpenGL : y\nDirect3D 12 : z"), std::string::npos) << m;
    }
}

TEST(StartupFailure, MessageProcessEnvironment) {
    ::setenv("ZEZIVIDI_RELANCE", "version=1", 1);
    ::setenv("ZEZIVIDI_RELANCE_DOCUMENTS", "/x", 1);
    const auto command = app::message_process_command("Titre\n\nCorps");
    ::unsetenv("ZEZIVIDI_RELANCE");
    ::unsetenv("ZEZIVIDI_RELANCE_DOCUMENTS");
    EXPECT_EQ(command.program, velto::process::kSelfExecutable);
    EXPECT_TRUE(command.arguments.empty());
    ASSERT_TRUE(command.environment);
    EXPECT_EQ(command.environment->get("ZEZIVIDI_MESSAGE_GRAPHIQUE"), "Titre\n\nCorps");
    EXPECT_FALSE(command.environment->get("ZEZIVIDI_RELANCE"));
    EXPECT_FALSE(command.environment->get("ZEZIVIDI_RELANCE_DOCUMENTS"));
    EXPECT_TRUE(command.environment->get("PATH"));
}

TEST(StartupFailure, LanguageFromEnvironmentAndChildStarted) {
    ::setenv("ZEZIVIDI_LANG", " IT ", 1);
    std::string handed;
    app::show_startup_failure(
        {{G::Gl, "nessuna finestra"}},
        [&](const velto::process::Command& c) -> std::expected<pid_t, velto::process::ProcessError> {
            handed = c.environment->get("ZEZIVIDI_MESSAGE_GRAPHIQUE").value_or("");
            return 1;
        });
    ::unsetenv("ZEZIVIDI_LANG");
    EXPECT_EQ(app::thread_language(), app::kLanguageItalian);
    EXPECT_EQ(handed.rfind("Velto PDF non riesce ad aprirsi\n\n", 0), 0u) << handed;
    EXPECT_NE(handed.find("\nOpenGL : nessuna finestra"), std::string::npos);
    app::set_thread_language(app::kLanguageEnglish);
}
