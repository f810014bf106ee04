#pragma once
// The user's voice commands: spoken phrases mapped to a folder, a file or program, or a web
// address, read from "cmd.1.0.11.json" in the data folder for every voice command, so an
// edited file takes effect at once. Without the file a small built-in table applies.

#include <QString>

#include <map>
#include <memory>
#include <string>

class CustomCommand {
public:
    enum Type { Folder = 0, FileOrProgram = 1, WebAddress = 2 };

    CustomCommand(int type, std::string word, std::string path);
    std::string word() const { return m_word; }
    std::string path() const { return m_path; }
    int type() const { return m_type; }

private:
    int m_type;
    std::string m_word; // UTF-8
    std::string m_path; // UTF-8
};

class CustomCommandManager {
public:
    // The table of a command file's text: entries in file order, a later word replacing an
    // earlier one. Text that is not a JSON object with a "custom_commands" array gives an
    // empty table; entries with an empty word or path, or a type other than 0, 1 or 2, are
    // left out.
    static std::shared_ptr<CustomCommandManager> fromJson(const std::string &jsonText);

    // Stores the command under its word; null is ignored.
    void add(std::shared_ptr<CustomCommand> command);
    // The command stored under exactly this key (byte-wise, case-sensitive); null when there
    // is none. The empty key matches nothing.
    std::shared_ptr<CustomCommand> find(const std::string &key) const;
    // Stores the command under a key of its own (the built-in table maps several phrases to
    // one word).
    void addUnder(const std::string &key, std::shared_ptr<CustomCommand> command);

private:
    std::map<std::string, std::shared_ptr<CustomCommand>> m_commands;
};

// The command file in the data folder.
QString commandFilePath();

// Reads the command file anew; the built-in table when it cannot be opened.
std::shared_ptr<CustomCommandManager> GetCustomCommandManager();
