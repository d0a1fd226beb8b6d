#include "platform/cipher/KeyStore.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/cipher/OpenSsl.h"
#include "platform/os/PrivateFiles.h"
#include "platform/os/Root.h"
#include "platform/util/ScopeExit.h"

namespace Oxelkiv {

namespace {

namespace fs = std::filesystem;

/// The smallest common size at which OAEP with SHA-256 carries a secret of 255 bytes.
constexpr size_t kRsaBits = 3072;

constexpr const char* kPrivateKeyFile = "private.pem";
constexpr const char* kPublicKeyFile = "public.pem";
constexpr const char* kInternalKeyFile = "internal.key";
constexpr const char* kStoredKeyFile = "stored.key";

using File = openssl::Owned<FILE, fclose>;

std::mutex g_keysMutex;
std::shared_ptr<const KeyStore::Keys> g_keys;

void check(bool succeeded, const char* action, const fs::path& path) {
    if (!succeeded) {
        throw std::system_error(errno, std::generic_category(), formatText("cannot %s %s", action, path.string()));
    }
}

/// The stream owns the descriptor; without one, the descriptor is closed.
File streamOf(FileDescriptor descriptor, const char* mode, const fs::path& path) {
    File file(fdopen(descriptor.get(), mode));
    check(file != nullptr, "open", path);
    descriptor.release();
    return file;
}

/// A key that another user could have planted or changed is refused before it is read.
File openForReading(const fs::path& path) {
    return streamOf(openPrivateFile(path, O_RDONLY), "r", path);
}

/// Creates a file for its owner's eyes only, fills it through `write` and flushes it to the disk.
void writeKeyFile(const fs::path& path, const auto& write) {
    const File file = streamOf(openPrivateFile(path, O_WRONLY | O_CREAT | O_EXCL), "w", path);
    check(write(file.get()) && std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0, "write", path);
}

void syncDirectory(const fs::path& directory) {
    const FileDescriptor descriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    check(descriptor.get() >= 0 && fsync(descriptor.get()) == 0, "write", directory);
}

void writeNewKeys(const fs::path& directory) {
    const openssl::Owned<EVP_PKEY, EVP_PKEY_free> rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", kRsaBits));
    openssl::require(rsa != nullptr, "make the RSA key pair");
    writeKeyFile(directory / kPrivateKeyFile, [&](FILE* file) {
        return PEM_write_PrivateKey(file, rsa.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    writeKeyFile(directory / kPublicKeyFile, [&](FILE* file) { return PEM_write_PUBKEY(file, rsa.get()) == 1; });

    for (const char* name : {kInternalKeyFile, kStoredKeyFile}) {
        KeyBytes key(openssl::kSivKeySize);
        openssl::fillRandom(key.data(), key.size());
        const fs::path path = directory / name;
        const FileDescriptor file = openPrivateFile(path, O_WRONLY | O_CREAT | O_EXCL);
        writeAll(file, key.text(), path);
        check(fsync(file.get()) == 0, "write", path);
    }
    syncDirectory(directory);
}

[[noreturn]] void refuseDamaged(const fs::path& path) {
    ERR_clear_error();
    throw std::runtime_error("the key " + path.string() + " is damaged");
}

std::shared_ptr<EVP_PKEY> readRsaKey(const fs::path& path) {
    // The empty pass phrase keeps OpenSSL from asking for one at the terminal.
    char passPhrase[] = "";
    std::shared_ptr<EVP_PKEY> key(PEM_read_PrivateKey(openForReading(path).get(), nullptr, nullptr, passPhrase),
                                  EVP_PKEY_free);
    if (!key || EVP_PKEY_is_a(key.get(), "RSA") != 1) {
        refuseDamaged(path);
    }
    return key;
}

/// Read straight into the key's pages: a stream's buffer would leave a copy in the heap.
void readAesKey(const fs::path& path, KeyBytes& key) {
    const FileDescriptor file = openPrivateFile(path, O_RDONLY);
    size_t filled = 0;
    for (;;) {
        unsigned char rest[1];
        const ssize_t read = filled < key.size() ? ::read(file.get(), key.data() + filled, key.size() - filled)
                                                 : ::read(file.get(), rest, sizeof rest);
        if (read < 0 && errno == EINTR) continue;
        check(read >= 0, "read", path);
        if (read == 0) break;
        if (filled == key.size()) refuseDamaged(path);
        filled += read;
    }
    if (filled != key.size()) refuseDamaged(path);
}

/// Clients seal their secrets to the public key: it is written anew from the private one, so that none that another
/// user put in its place is kept.
void writePublicKey(const fs::path& directory, EVP_PKEY* rsa) {
    const openssl::Owned<BIO, BIO_free> memory(BIO_new(BIO_s_mem()));
    openssl::require(memory != nullptr && PEM_write_bio_PUBKEY(memory.get(), rsa) == 1, "write the public key");
    char* text = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &text);
    replacePrivateFile(directory / kPublicKeyFile, {text, static_cast<size_t>(size)});
}

}  // namespace

KeyStore::Keys::Keys() : internalKey(openssl::kSivKeySize), storedKey(openssl::kSivKeySize) {}

fs::path KeyStore::defaultDirectory() {
    return oxelRoot() / "etc/keys";
}

void KeyStore::create(const fs::path& directory) {
    if (fs::exists(directory) && !fs::is_empty(directory)) {
        return;
    }
    const fs::path parent = fs::absolute(directory).parent_path();
    fs::create_directories(parent);

    std::string staging = directory.string() + ".XXXXXX";
    check(mkdtemp(staging.data()) != nullptr, "create", directory);
    const ScopeExit removeStaging([&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    });
    writeNewKeys(staging);

    // A process that made its keys first keeps them.
    check(std::rename(staging.c_str(), directory.c_str()) == 0 || errno == ENOTEMPTY || errno == EEXIST, "create",
          directory);
    syncDirectory(parent);
}

void KeyStore::load(const fs::path& directory) {
    auto keys = std::make_shared<Keys>();
    keys->rsa = readRsaKey(directory / kPrivateKeyFile);
    writePublicKey(directory, keys->rsa.get());
    readAesKey(directory / kInternalKeyFile, keys->internalKey);
    readAesKey(directory / kStoredKeyFile, keys->storedKey);

    const std::lock_guard lock(g_keysMutex);
    g_keys = std::move(keys);
}

std::shared_ptr<const KeyStore::Keys> KeyStore::keys() {
    const std::lock_guard lock(g_keysMutex);
    if (!g_keys) {
        throw std::logic_error("the cipher keys are not loaded");
    }
    return g_keys;
}

}  // namespace Oxelkiv
