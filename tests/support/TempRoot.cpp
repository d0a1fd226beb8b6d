/*
 * Builds a private installation folder for a test and points OXEL_ROOT at it. The constructor
 * fills the folder and then loads settings and keys; the destructor undoes this in reverse. The
 * three setters share editSettings, which rewrites the settings file and reloads the one Setting
 * instance. As the variable and that instance belong to the whole process, two objects alive at
 * once would get in each other's way.
 */
#include "tests/support/TempRoot.h"

#include <toml++/toml.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/api/KIVAPI.h"
#include "platform/cipher/KeyStore.h"
#include "platform/settings/Setting.h"
#include "platform/trace/Trace.h"
#include "platform/util/Text.h"

namespace Oxelkiv::test {
namespace {

namespace fs = std::filesystem;

/// Calls `edit` with the table that holds the key, made if need be, and the key's last name.
void editSettings(const std::string& key, const auto& edit) {
    const fs::path file = Setting::defaultFile();
    toml::table settings = toml::parse_file(file.string());
    toml::table* table = &settings;
    // For "/oxel/kiv/dn_localne" the loop steps through oxel and kiv, and `edit` gets
    // "dn_localne". emplace keeps a group that exists; a name on the way must not hold a plain
    // value, as as_table() is then null.
    for (const fs::path& name : fs::path(key).relative_path().parent_path()) {
        table = table->emplace<toml::table>(name.string()).first->second.as_table();
    }
    edit(*table, fs::path(key).filename().string());
    // The stream is a temporary, so the file is flushed and closed before load() reads it.
    std::ofstream(file) << settings << '\n';
    Setting::instance()->load();
}

}  // namespace

TempRoot::TempRoot() {
    // mkdtemp replaces the six X in place, which needs a writable string.
    std::string folder = fs::temp_directory_path() / "kiv-XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("cannot create " + folder);
    m_path = folder;
    // Must come before the default paths are asked for below; the 1 replaces a value inherited
    // from the caller.
    setenv("OXEL_ROOT", folder.c_str(), 1);

    const fs::path sharedKeys = KIV_BINARY_DIR "/test-keys";
    KeyStore::create(sharedKeys);
    fs::copy(KIV_SOURCE_DIR "/etc", m_path / "etc", fs::copy_options::recursive);
    fs::copy(sharedKeys, KeyStore::defaultDirectory());
    for (const char* name : {"data", "log", "run"}) fs::create_directory(m_path / name);

    Setting::instance()->load();
    KeyStore::load();
}

TempRoot::~TempRoot() {
    KIVAPI::destroy();
    unsetenv("OXEL_ROOT");
    std::error_code ignored;
    // With the error code a failed removal cannot throw, which would end the process in a
    // destructor.
    fs::remove_all(m_path, ignored);
}

void TempRoot::set(const std::string& key, const std::string& value) const {
    // The value is stored as a TOML string, so "0" does not become a number.
    editSettings(key, [&](toml::table& table, const std::string& name) { table.insert_or_assign(name, value); });
}

void TempRoot::setList(const std::string& key, const std::vector<std::string>& values) const {
    toml::array list;
    for (const std::string& value : values) list.push_back(value);
    editSettings(key, [&](toml::table& table, const std::string& name) { table.insert_or_assign(name, list); });
}

void TempRoot::unset(const std::string& key) const {
    // Erasing an absent name does nothing, but editSettings still makes the missing groups above
    // it.
    editSettings(key, [](toml::table& table, const std::string& name) { table.erase(name); });
}

void TempRoot::write(const fs::path& file, const std::string& contents) const {
    fs::create_directories((m_path / file).parent_path());
    std::ofstream(m_path / file, std::ios::binary) << contents;
}

std::string TempRoot::read(const fs::path& file) const {
    TraceClient::flush();
    std::ostringstream contents;
    // A missing file delivers no characters, so `contents` stays empty.
    contents << std::ifstream(m_path / file, std::ios::binary).rdbuf();
    return contents.str();
}

std::string TempRoot::encryptForService(const std::string& plain) const {
    write("run/plain", plain);
    const int status = std::system(
        "cd \"$OXEL_ROOT\" && openssl pkeyutl -encrypt -pubin -inkey etc/keys/public.pem"
        " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -in run/plain -out run/encrypted");
    // Done before the status is looked at, so the plain text goes whether or not openssl
    // succeeded.
    fs::remove(m_path / "run/plain");
    if (status != 0) throw std::runtime_error("openssl could not encrypt");
    return toHex(read("run/encrypted"));
}

}  // namespace Oxelkiv::test
