// The method of RSA that caches nothing, and the decoding of a key that copies nothing into the heap, are reached
// through the interface that OpenSSL 3 keeps for older programs.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/cipher/KeyStore.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/cipher/OpenSsl.h"
#include "platform/os/PrivateFiles.h"
#include "platform/os/Root.h"
#include "platform/util/ScopeExit.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

namespace {

namespace fs = std::filesystem;

/// The smallest common size at which OAEP with SHA-256 carries a secret of 255 bytes.
constexpr size_t kRsaBits = 3072;

constexpr const char* kPrivateKeyFile = "private.pem";
constexpr const char* kPublicKeyFile = "public.pem";
constexpr const char* kInternalKeyFile = "internal.key";
constexpr const char* kStoredKeyFile = "stored.key";
/// Far more than the text of a private key of 3,072 bits.
constexpr off_t kMostKeyFileBytes = 64 << 10;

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

/// Creates a file for its owner's eyes only, fills it through `write` and flushes it to the disk.
void writeKeyFile(const fs::path& path, const auto& write) {
    const File file = streamOf(openPrivateFile(path, O_WRONLY | O_CREAT | O_EXCL), "w", path);
    check(write(file.get()) && std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0, "write", path);
}

/// Creates a file for its owner's eyes only with the bytes as they stand, and flushes it to the disk.
void writeSecretFile(const fs::path& path, std::string_view bytes) {
    const FileDescriptor file = openPrivateFile(path, O_WRONLY | O_CREAT | O_EXCL);
    writeAll(file, bytes, path);
    check(fsync(file.get()) == 0, "write", path);
}

void syncDirectory(const fs::path& directory) {
    check(fsync(openPrivateFolder(directory).get()) == 0, "write", directory);
}

/// OpenSSL keeps the numbers of a private key that it makes or reads on its secure heap, whose pages a core dump leaves
/// out; it locks them in memory too where the limits allow. A power of two, with room for many keys at once.
constexpr size_t kSecureHeapBytes = 256 << 10;
constexpr size_t kLeastSecureBlock = 64;

/// Keeps every private key that OpenSSL makes or reads from now on out of core dumps. Its own method of RSA would
/// cache a copy of each prime with the key, on the ordinary heap, for as long as the key lives; the one used instead
/// caches nothing, so that each operation makes its copies anew and wipes them after.
void keepPrivateKeysOutOfDumps() {
    static const bool kept = [] {
        RSA_METHOD* method = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        if (!method || RSA_meth_set_init(method, nullptr) != 1) {
            RSA_meth_free(method);
            return false;
        }
        RSA_set_default_method(method);
        return CRYPTO_secure_malloc_initialized() == 1 ||
               CRYPTO_secure_malloc_init(kSecureHeapBytes, kLeastSecureBlock) != 0;
    }();
    if (!kept) throw std::runtime_error("cannot keep the private key out of core dumps");
}

void writeNewKeys(const fs::path& directory) {
    keepPrivateKeysOutOfDumps();
    const openssl::Owned<EVP_PKEY, EVP_PKEY_free> rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", kRsaBits));
    openssl::require(rsa != nullptr, "make the RSA key pair");
    {
        // The text is made on the secure heap, where a stream's buffer would leave it in the heap.
        const openssl::Owned<BIO, BIO_free> text(BIO_new(BIO_s_secmem()));
        openssl::require(
            text != nullptr && PEM_write_bio_PrivateKey(text.get(), rsa.get(), nullptr, nullptr, 0, nullptr, nullptr),
            "write the private key");
        char* bytes = nullptr;
        const long size = BIO_get_mem_data(text.get(), &bytes);
        writeSecretFile(directory / kPrivateKeyFile, {bytes, static_cast<size_t>(size)});
    }
    writeKeyFile(directory / kPublicKeyFile, [&](FILE* file) { return PEM_write_PUBKEY(file, rsa.get()) == 1; });

    for (const char* name : {kInternalKeyFile, kStoredKeyFile}) {
        KeyBytes key(openssl::kSivKeySize);
        openssl::fillRandom(key.data(), key.size());
        writeSecretFile(directory / name, key.text());
    }
    syncDirectory(directory);
}

[[noreturn]] void refuseDamaged(const fs::path& path) {
    ERR_clear_error();
    throw std::runtime_error("the key " + path.string() + " is damaged");
}

/// Fills the key from the file, which must hold exactly its bytes.
void readAll(const FileDescriptor& file, KeyBytes& key, const fs::path& path) {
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

/// The whole of a key file, read straight into pages of its own: a stream's buffer would leave a copy in the heap.
std::unique_ptr<KeyBytes> readKeyFile(const fs::path& path) {
    const FileDescriptor file = openPrivateFile(path, O_RDONLY);
    struct stat status {};
    check(::fstat(file.get(), &status) == 0, "read", path);
    if (status.st_size > kMostKeyFileBytes) refuseDamaged(path);
    auto key = std::make_unique<KeyBytes>(static_cast<size_t>(status.st_size));
    readAll(file, *key, path);
    return key;
}

/// The forms of a private key's text: PKCS #8, which `PEM_write_PrivateKey` writes, and the older PKCS #1 of RSA.
enum class KeyForm { kPkcs8, kPkcs1 };

/// The DER of a private key's text, decoded into pages of its own, and its form; none when the text is not one.
/// OpenSSL's reader of PEM would leave copies of it in the heap.
std::pair<std::unique_ptr<KeyBytes>, KeyForm> derOf(const KeyBytes& text) {
    const std::string_view pem = text.text();
    for (const auto& [label, form] :
         {std::pair{"PRIVATE KEY", KeyForm::kPkcs8}, {"RSA PRIVATE KEY", KeyForm::kPkcs1}}) {
        const std::string begin = formatText("-----BEGIN %s-----", label);
        const size_t end = pem.find(formatText("-----END %s-----", label));
        if (!pem.starts_with(begin) || end == std::string_view::npos) continue;
        const std::string_view body = pem.substr(begin.size(), end - begin.size());
        KeyBytes joined(body.size());
        size_t size = 0;
        for (const char letter : body) {
            if (letter != '\n' && letter != '\r') joined.data()[size++] = letter;
        }
        if (size == 0 || size % 4 != 0) break;
        KeyBytes der(size / 4 * 3);
        if (EVP_DecodeBlock(der.data(), joined.data(), static_cast<int>(size)) < 0) break;
        // EVP_DecodeBlock counts the bytes that the padding stands for.
        const auto padding = static_cast<size_t>(std::ranges::count(joined.text().substr(size - 2, 2), '='));
        auto exact = std::make_unique<KeyBytes>(der.size() - padding);
        std::copy_n(der.data(), exact->size(), exact->data());
        return {std::move(exact), form};
    }
    return {nullptr, KeyForm::kPkcs8};
}

/// The key is decoded from its DER in place, its numbers straight onto the secure heap: OpenSSL's decoders of keys
/// would copy the DER into the heap first.
std::shared_ptr<EVP_PKEY> readRsaKey(const fs::path& path) {
    keepPrivateKeysOutOfDumps();
    const auto [der, form] = derOf(*readKeyFile(path));
    if (!der) refuseDamaged(path);
    const unsigned char* inner = der->data();
    auto innerSize = static_cast<int>(der->size());
    // Its copy of the inner DER is wiped when it is freed.
    openssl::Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info;
    if (form == KeyForm::kPkcs8) {
        info.reset(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &inner, innerSize));
        const ASN1_OBJECT* algorithm = nullptr;
        if (!info || PKCS8_pkey_get0(&algorithm, &inner, &innerSize, nullptr, info.get()) != 1 ||
            OBJ_obj2nid(algorithm) != NID_rsaEncryption) {
            refuseDamaged(path);
        }
    }
    openssl::Owned<RSA, RSA_free> rsa(d2i_RSAPrivateKey(nullptr, &inner, innerSize));
    std::shared_ptr<EVP_PKEY> key(EVP_PKEY_new(), EVP_PKEY_free);
    if (!rsa || !key || EVP_PKEY_assign_RSA(key.get(), rsa.get()) != 1) refuseDamaged(path);
    rsa.release();
    return key;
}

/// Read straight into the key's pages: a stream's buffer would leave a copy in the heap.
void readAesKey(const fs::path& path, KeyBytes& key) {
    readAll(openPrivateFile(path, O_RDONLY), key, path);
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

bool holdsPrivateKey(const std::vector<std::string>& names) {
    return std::ranges::find(names, kPrivateKeyFile) != names.end();
}

}  // namespace

KeyStore::Keys::Keys() : internalKey(openssl::kSivKeySize), storedKey(openssl::kSivKeySize) {}

fs::path KeyStore::defaultDirectory() {
    return oxelRoot() / "etc/keys";
}

bool KeyStore::isMade(const fs::path& directory) {
    return holdsPrivateKey(privateFolderNames(directory));
}

void KeyStore::create(const fs::path& directory) {
    const std::vector<std::string> found = privateFolderNames(directory);
    if (holdsPrivateKey(found)) return;
    if (!found.empty()) {
        throw std::runtime_error(formatText("refusing %s: new keys are made only in an empty %s",
                                            (directory / found.front()).string(), directory.string()));
    }

    // The set is made beside the folder, where nothing reads it, and takes the folder's place whole.
    fs::path staging;
    for (;;) {
        unsigned char name[6];
        openssl::fillRandom(name, sizeof name);
        staging = directory.string() + "." + toHex({reinterpret_cast<const char*>(name), sizeof name});
        if (makeNewPrivateFolder(staging)) break;
        check(errno == EEXIST, "create", directory);
    }
    const ScopeExit removeStaging([&] {
        for (const char* name : {kPrivateKeyFile, kPublicKeyFile, kInternalKeyFile, kStoredKeyFile}) {
            removePrivateFile(staging / name);
        }
        removePrivateFolder(staging);
    });
    writeNewKeys(staging);

    // A process that made its keys first keeps them.
    check(renamePrivateFile(staging, directory) || errno == ENOTEMPTY || errno == EEXIST, "create", directory);
    syncDirectory(fs::absolute(directory).parent_path());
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
