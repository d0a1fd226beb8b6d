#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Oxelkiv::test {

/// A throw-away installation folder that is `$OXEL_ROOT` while the object lives. It holds the defaults of etc/, keys,
/// and empty data/, log/ and run/; its settings and keys are loaded. All tests of one build share their keys.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    /// These change the settings file and load it again. `key` is a path such as "/oxel/kiv/dn_localne"; `unset` also
    /// removes a whole group.
    void set(const std::string& key, const std::string& value) const;
    void setList(const std::string& key, const std::vector<std::string>& values) const;
    void unset(const std::string& key) const;

    /// `file` is relative to the root. Writing makes its folders; a missing file reads as empty. Reading sees all that
    /// this process has traced.
    void write(const std::filesystem::path& file, const std::string& contents) const;
    std::string read(const std::filesystem::path& file) const;

    /// The RSA transport form of a secret, made as a client does: with the openssl program and public.pem.
    std::string encryptForService(const std::string& plain) const;

private:
    std::filesystem::path m_path;
};

}  // namespace Oxelkiv::test
