// The one tree model behind disc images and the patch archive. An entry has a name, an optional
// parent and children; it resolves "/"-separated paths, opens its content as a Stream and reports
// sizes and kinds. Concrete trees override only what differs from the defaults here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stream/InputLimits.h"
#include "stream/Stream.h"

namespace quill {

enum class OpenMode { Read = 1, WriteNew = 6 };

class FS_Entry;
using FS_EntryPtr = std::shared_ptr<FS_Entry>;

class FS_Entry : public std::enable_shared_from_this<FS_Entry> {
public:
    explicit FS_Entry(std::string name = {}) : name_(std::move(name)) {}
    virtual ~FS_Entry() = default;
    FS_Entry(const FS_Entry&) = delete;
    FS_Entry& operator=(const FS_Entry&) = delete;

    const std::string& name() const { return name_; }

    // The parent owns its children; a child refers back without owning.
    virtual void set_parent(FS_Entry* p) { parent_ = p; }
    virtual FS_Entry* parent() const { return parent_; }
    virtual std::vector<FS_EntryPtr> children() { return {}; }
    virtual FS_Entry* parent_or_self() { return parent_ ? parent_ : this; }
    virtual std::string path() const;
    // Calls `visit` with every child, in order.
    virtual void each_child(const std::function<void(const FS_EntryPtr&)>& visit);
    virtual FS_EntryPtr find_child(const std::string& name);
    // The first child, in order, that `match` accepts; null when none does.
    FS_EntryPtr find_child_if(const std::function<bool(const FS_EntryPtr&)>& match);
    virtual FS_EntryPtr create(const std::string& name) { return create_file(name); }
    virtual FS_EntryPtr create_file(const std::string& name);
    virtual FS_EntryPtr create_dir(const std::string& name);
    virtual bool can_create() const { return false; }
    virtual bool is_file() const { return false; }
    virtual bool is_dir() const { return true; }
    virtual bool exists() const { return is_file() || is_dir(); }
    virtual TimeMs creation_time() const { return 0; }
    virtual void set_creation_time(TimeMs) {}
    virtual TimeMs access_time() const { return 0; }
    virtual void set_access_time(TimeMs) {}
    virtual TimeMs modification_time() const { return 0; }
    virtual void set_modification_time(TimeMs) {}
    virtual std::uint64_t size();
    // The whole content; one larger than the limit is refused before it is read, with the
    // entry's path in the message (see InputLimits.h).
    virtual Bytes read_all(const InputLimit& limit = limits::kEntry);
    virtual StreamPtr open(OpenMode mode = OpenMode::Read, bool unbounded = false);
    virtual void close() {}
    virtual void write_from(Stream& source, bool unbounded = false);
    virtual void refresh() {}
    virtual std::vector<std::string> list();
    virtual FS_EntryPtr get(const std::string& path);
    virtual void add_child(const FS_EntryPtr&) {}

    // "." is the entry itself, ".." its parent (null at a root); other names are found or created.
    FS_EntryPtr child(const std::string& name);
    FS_EntryPtr child_or_create(const std::string& name);

protected:
    std::string name_;
    FS_Entry* parent_ = nullptr;
};

}  // namespace quill
