#pragma once

#include <memory>
#include <string>

namespace Oxelkiv {

class SharedLibrary;

/// Holds one plug-in library and the one object that it makes; the object never outlives the library. Opened and closed
/// on the container's thread only. ProductLibManager.cpp instantiates it for ProductTopoManager.
template <class Plugin>
class ProductLibManager {
public:
    static constexpr int kNoName = -1;
    static constexpr int kNotLoaded = -3;
    static constexpr int kNoObject = -4;
    static constexpr int kException = -5;
    static constexpr int kNoMemory = -6;

    ProductLibManager();
    virtual ~ProductLibManager();

    /// Closes what is open, then loads the library, makes the object through its entry and starts it. Returns 0 or one
    /// of the codes above; a file that another user could have planted is not loaded (kNotLoaded).
    int open(const std::string& fileName, const std::string& entryName, int startArgument);

    /// Returns 0, or kException when the plug-in threw; the holder is empty either way.
    int close();

    /// Null when nothing is loaded.
    Plugin* getInstance() const { return m_plugin.get(); }

private:
    int load(const std::string& fileName, const std::string& entryName, int startArgument);
    void release();

    std::unique_ptr<SharedLibrary> m_library;
    std::unique_ptr<Plugin> m_plugin;
};

}  // namespace Oxelkiv
