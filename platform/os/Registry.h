#pragma once
// The current user's registry: keys named by backslash paths below the user's
// root, each holding named string and 32-bit number values. Key paths and value
// names match without regard to ASCII case and keep the spelling they were first
// written with; values are enumerated in the order they were first written.
//
// Stored in one file (DefaultRegistryFile) that is rewritten whole through a
// temporary file and a rename after every change, so a crash leaves either the
// old or the new contents. A file that cannot be read is moved aside to
// "<file>.bad" and the registry starts empty: nothing is overwritten silently.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// "<configuration folder>/Velmora/registry.ini"; empty without a home directory.
std::string DefaultRegistryFile();

// Splits a path at its last "\\": the key (everything before it) and the value
// name (everything after). "Software\\Velmora\\StartValue" gives
// {"Software\\Velmora", "StartValue"}; a path without "\\" is a value of the root.
std::pair<std::string, std::string> SplitRegistryPath(std::string_view path);

class TRegistry {
public:
    enum class TValueType { String, Integer };

    // An empty file name keeps the registry in memory only.
    explicit TRegistry(std::string file = DefaultRegistryFile());

    const std::string& FileName() const { return file_; }
    // Set when the file existed but could not be read and was moved to BadFileName.
    bool LoadFailed() const { return loadFailed_; }
    std::string BadFileName() const { return file_ + ".bad"; }
    // Set when the last write of the file failed (the values stay in memory).
    bool WriteFailed() const { return writeFailed_; }

    bool KeyExists(std::string_view key) const;
    void CreateKey(std::string_view key);
    bool ValueExists(std::string_view key, std::string_view name) const;
    // The value's names, in the order they were first written.
    std::vector<std::string> ValueNames(std::string_view key) const;

    // A string value as written; an integer value as its decimal text.
    std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
    // An integer value; a string value that holds a decimal number reads as it.
    std::optional<std::int32_t> ReadInteger(std::string_view key, std::string_view name) const;
    std::optional<TValueType> ValueType(std::string_view key, std::string_view name) const;

    // Create the key when it is missing.
    void WriteString(std::string_view key, std::string_view name, std::string_view value);
    void WriteInteger(std::string_view key, std::string_view name, std::int32_t value);
    // False when there was no such value.
    bool DeleteValue(std::string_view key, std::string_view name);

    // Path forms: one string split by SplitRegistryPath.
    std::optional<std::string> ReadStringPath(std::string_view path) const;
    void WriteStringPath(std::string_view path, std::string_view value);
    bool ValueExistsPath(std::string_view path) const;

    // Holds back writing the file until the last batch ends (many values at once).
    class TBatch {
    public:
        explicit TBatch(TRegistry& registry) : registry_(registry) { ++registry_.batchDepth_; }
        ~TBatch();
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;

    private:
        TRegistry& registry_;
    };

private:
    struct Value {
        std::string name;
        TValueType type = TValueType::String;
        std::string text;      // string values
        std::int32_t number = 0; // integer values
    };
    struct Key {
        std::string path;
        std::vector<Value> values;
    };

    static std::string NormalKey(std::string_view key);
    const Key* FindKey(std::string_view key) const;
    Key& KeyFor(std::string_view key);
    const Value* FindValue(std::string_view key, std::string_view name) const;
    Value& ValueFor(std::string_view key, std::string_view name);
    bool Load();
    void Changed();
    void Save();

    std::string file_;
    std::vector<Key> keys_;
    bool loadFailed_ = false;
    bool writeFailed_ = false;
    int batchDepth_ = 0;
    bool dirty_ = false;
};

} // namespace velmora
