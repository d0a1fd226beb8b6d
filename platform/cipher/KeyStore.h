#pragma once

#include <filesystem>
#include <memory>

#include "platform/cipher/KeyBytes.h"

struct evp_pkey_st;

namespace Oxelkiv {

/// The keys of an installation: the RSA pair for transport (private.pem; clients read public.pem) and the keys of the
/// internal and the stored form of secrets (internal.key, stored.key). Stored secrets cannot be read without them.
///
/// Safe to use from any thread: a load replaces the whole set, and whoever holds a set from `keys()` keeps it.
class KeyStore {
public:
    /// The AES keys stand on pages that a core dump leaves out.
    struct Keys {
        Keys();

        std::shared_ptr<evp_pkey_st> rsa;
        KeyBytes internalKey;
        KeyBytes storedKey;
    };

    /// etc/keys below the installation's root.
    static std::filesystem::path defaultDirectory();

    /// Whether the directory holds a private key.
    static bool isMade(const std::filesystem::path& directory = defaultDirectory());

    /// Makes a new set of keys (mode 0600) in a missing or empty directory, whose parent must exist, unless it holds a
    /// private key. The set appears on disk whole or not at all. Each file is reached beneath the folders that
    /// `makePrivateFolder` checked. Throws std::runtime_error with one line, which names what else the directory holds.
    static void create(const std::filesystem::path& directory = defaultDirectory());

    /// Makes the keys in the directory the ones that the ciphers use, and writes public.pem anew from private.pem.
    /// Throws std::runtime_error with one line that names a missing or damaged file.
    static void load(const std::filesystem::path& directory = defaultDirectory());

    /// The loaded keys. Throws std::logic_error before the first load, so that no secret is silently lost.
    static std::shared_ptr<const Keys> keys();
};

}  // namespace Oxelkiv
