// Whole launch chains: a program that relaunches itself as the real one does,
// driven by ZEZIVIDI_GPU_SIMULATION, the plan file and the back-end variable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "velto/process/process.h"

using namespace std::chrono_literals;

namespace {

struct Chain {
    std::filesystem::path dir;
    std::filesystem::path trace;
    std::filesystem::path message;
    velto::process::Environment env;

    explicit Chain(const std::string& name) {
        dir = std::filesystem::path(testing::TempDir()) /
              ("velto-chain-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        trace = dir / "trace.txt";
        message = dir / "message.txt";
        env = velto::process::Environment::current();
        for (const char* name : {"ZEZIVIDI_RELANCE", "ZEZIVIDI_RELANCE_DOCUMENTS", "ZEZIVIDI_GPU_BACKEND",
                                 "ZEZIVIDI_GPU_SIMULATION", "ZEZIVIDI_MESSAGE_GRAPHIQUE", "XDG_DATA_HOME"})
            env.remove(name);
        env.set("APPDATA", dir.string());
        env.set("ZEZIVIDI_LANG", "fr");
        env.set("ZEZIVIDI_MESSAGE_SORTIE", message.string());
        env.set("VELTO_CHAIN_TRACE", trace.string());
    }

    ~Chain() {
        std::error_code ec;
        if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path data() const { return dir / "Velto PDF" / "data"; }

    // Runs the first process; returns its exit status.
    int start(std::vector<std::string> args = {}) {
        // The chain's later processes inherit the standard streams; they go
        // to a file that outlives the first process.
        velto::process::Command c;
        c.program = "/bin/sh";
        c.arguments = {"-c", "exec \"$0\" \"$@\" >>\"$VELTO_CHAIN_LOG\" 2>&1", VELTO_CHAIN_PROGRAM};
        c.arguments.insert(c.arguments.end(), args.begin(), args.end());
        c.environment = env;
        c.environment->set("VELTO_CHAIN_LOG", (dir / "journal.txt").string());
        velto::process::RunLimits limits;
        limits.timeout = 60s;
        auto r = velto::process::run(c, limits);
        EXPECT_TRUE(r.has_value());
        if (::testing::Test::HasFailure()) std::cerr << read(dir / "journal.txt");
        return r && r->status.exited ? r->status.code : -1;
    }

    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // The trace lines once the chain has ended (its last process wrote "fin"
    // or "abandon").
    std::vector<std::string> lines() const {
        const auto until = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            std::vector<std::string> out;
            std::istringstream in(read(trace));
            for (std::string line; std::getline(in, line);) out.push_back(line);
            if ((!out.empty() && (out.back() == "fin" || out.back() == "abandon")) ||
                std::chrono::steady_clock::now() > until)
                return out;
            std::this_thread::sleep_for(20ms);
        }
    }

    std::string message_containing(const std::string& tail) const {
        const auto until = std::chrono::steady_clock::now() + 60s;
        std::string text;
        while (std::chrono::steady_clock::now() < until) {
            text = read(message);
            if (text.find(tail) != std::string::npos) break;
            std::this_thread::sleep_for(20ms);
        }
        return text;
    }
};

}  // namespace

TEST(RelaunchChainProcess, EveryBackendFailsThenTheFinalMessageInTheChosenLanguage) {
    Chain chain("echecs");
    chain.env.set("ZEZIVIDI_GPU_SIMULATION", "auto,gl,logiciel");
    chain.env.set("ZEZIVIDI_LANG", "de");
    EXPECT_EQ(chain.start(), 0);  // its child started
    EXPECT_EQ(chain.lines(),
              (std::vector<std::string>{
                  "moteur=auto motif=lancement generation=0 pertes=0 documents=0 arguments=0",
                  "journal",
                  "moteur=gl motif=demarrage generation=1 pertes=0 documents=0 arguments=0",
                  "journal",
                  "moteur=logiciel motif=demarrage generation=2 pertes=0 documents=0 arguments=0",
                  "journal",
                  "abandon",
              }));
    const std::string tail = "\nSoftware-Rendering : échec simulé du moteur logiciel";
    const std::string message = chain.message_containing(tail);
    EXPECT_EQ(
        message,
        "Velto PDF kann nicht geöffnet werden\n\n"
        "Velto PDF konnte sein Fenster nicht anzeigen: Die Grafikkarte oder ihr Treiber lässt es nicht zu. "
        "Aktualisieren Sie den Treiber und starten Sie das Programm dann neu.\n\n"
        "Versuchte Anzeigemodi: Automatisch, OpenGL, Software-Rendering.\n\n"
        "Automatisch : échec simulé du moteur auto\n"
        "OpenGL : échec simulé du moteur gl" +
            tail);
}

TEST(RelaunchChainProcess, LostDevicesCarryTheDocumentsAlong) {
    Chain chain("pertes");
    std::filesystem::create_directories(chain.data());
    std::ofstream(chain.data() / "moteur-graphique.txt") << "choix=gl\n";
    chain.env.set("ZEZIVIDI_GPU_SIMULATION", "gl:perte");
    EXPECT_EQ(chain.start({"a.pdf", "b.pdf"}), 0);
    EXPECT_EQ(chain.lines(), (std::vector<std::string>{
                                 "moteur=gl motif=lancement generation=0 pertes=0 documents=0 arguments=2",
                                 "journal",
                                 "moteur=gl motif=perte generation=1 pertes=1 documents=2 arguments=0",
                                 "journal",
                                 "moteur=auto motif=perte generation=2 pertes=2 documents=2 arguments=0",
                                 "fin",
                             }));
    // Every documents file was taken by the process it was written for.
    for (const auto& entry : std::filesystem::directory_iterator(chain.data()))
        EXPECT_EQ(entry.path().filename().string().rfind("relance-", 0), std::string::npos) << entry.path();
    EXPECT_FALSE(std::filesystem::exists(chain.message));
}

TEST(RelaunchChainProcess, VulkanChosenInTheEnvironmentFallsBackWithTheArguments) {
    Chain chain("vulkan");
    chain.env.set("ZEZIVIDI_GPU_BACKEND", "vk");
    EXPECT_EQ(chain.start({"c.pdf"}), 0);
    EXPECT_EQ(chain.lines(),
              (std::vector<std::string>{
                  "moteur=vulkan motif=lancement generation=0 pertes=0 documents=0 arguments=1",
                  "journal",
                  "moteur=auto motif=demarrage generation=1 pertes=0 documents=0 arguments=1",
                  "fin",
              }));
}

TEST(RelaunchChainProcess, MessageBoxModeWritesTheMessageAndEndsWithZero) {
    Chain chain("message");
    chain.env.set("ZEZIVIDI_MESSAGE_GRAPHIQUE", "Titre\n\nCorps du message");
    EXPECT_EQ(chain.start(), 0);
    EXPECT_EQ(Chain::read(chain.message), "Titre\n\nCorps du message");
    EXPECT_FALSE(std::filesystem::exists(chain.trace)) << "nothing else runs in that mode";
}
