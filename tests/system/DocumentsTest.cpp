// Runs the examples of the documentation against a real kivd.

#include <fstream>

#include "kiv_impl/core/CKIVCommon.h"
#include "kiv_impl/core/KIVUtils.h"
#include "tests/support/Daemon.h"
#include "tests/support/ServiceTest.h"

namespace Oxelkiv::test {
namespace {

/// The "console" blocks of a page. A command begins with "$ " and goes on in indented lines; the rest is its output.
struct Transcript {
    std::string commands;
    std::string output;

    explicit Transcript(const std::string& page) {
        std::ifstream text(KIV_SOURCE_DIR "/" + page);
        bool inBlock = false;
        for (std::string line; std::getline(text, line);) {
            if (line.starts_with("```")) {
                inBlock = line == "```console";
            } else if (inBlock && (line.starts_with("$ ") || line.starts_with("  "))) {
                commands += line.substr(2) + '\n';
            } else if (inBlock) {
                output += line + '\n';
            }
        }
    }
};

class DocumentsTest : public InstallationTest {
protected:
    std::string outputOf(const std::string& commands) const {
        m_root.write("example.sh", "set -eo pipefail\ncd \"$OXEL_ROOT\"\n" + commands);
        EXPECT_EQ(std::system("bash \"$OXEL_ROOT/example.sh\" >\"$OXEL_ROOT/example.out\" 2>&1"), 0);
        return m_root.read("example.out");
    }

    void expectTranscriptHolds(const std::string& page) const {
        const Daemon daemon(m_root.path());
        const Transcript transcript(page);
        ASSERT_NE(transcript.output, "");
        EXPECT_EQ(outputOf(transcript.commands), transcript.output);
    }
};
KIV_ON_BOTH_DATABASES(DocumentsTest);

TEST_P(DocumentsTest, TheReadmesExampleGivesItsOutput) {
    expectTranscriptHolds("README.md");
}

TEST_P(DocumentsTest, TheTourOfTheInterfaceGivesItsOutput) {
    expectTranscriptHolds("docs/interface.md");
}

TEST_P(DocumentsTest, TheReadmesOpensslLineMakesASecretThatTheServiceReads) {
    std::string secret = outputOf("eval \"$(grep -A1 'openssl pkeyutl' '" KIV_SOURCE_DIR "/README.md')\"");
    ASSERT_EQ(KIVUtils::KIVDecrypt(secret), 0);
    std::string plain;
    CKIVCommon::KIVDecryptPasswd(secret, plain);
    EXPECT_EQ(plain, "my password");
}

}  // namespace
}  // namespace Oxelkiv::test
