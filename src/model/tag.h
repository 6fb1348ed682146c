#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// One entry of the tag list.
struct Tag
{
    bool isSystem = false;
    QString name;
    bool listSelected = false; // part of the note list's filter
    bool noteTicked = false; // ticked for the current note
};

// The single, user-ordered list of every known tag. Entries 0 and 1 are the
// pseudo-tags "[All Notes]" and "[No-Tag Notes]"; they never move and are
// never removed. Names are compared case-sensitively. An empty name is never
// an entry. Lookups by name go through an index, so that loading tens of
// thousands of tags stays linear: a tag's name must not be changed while the
// tag is in the list.
class TagList
{
public:
    static const QString AllNotes;
    static const QString NoTagNotes;
    static constexpr int FirstUserTag = 2;

    TagList();
    TagList(const TagList &other);
    TagList &operator=(const TagList &other);
    TagList(TagList &&) noexcept = default;
    TagList &operator=(TagList &&) noexcept = default;

    // Back to the two pseudo-tags, "[All Notes]" selected for the filter.
    void reset();

    int size() const { return int(entries.size()); }
    Tag *at(int index) const { return entries.at(size_t(index)).get(); }

    // The first entry with exactly this name, or null.
    Tag *find(const QString &name) const;
    int indexOf(const QString &name) const;
    // Appends a user tag unless an entry already has the name; returns the
    // entry, or null for an empty name.
    Tag *addByName(const QString &name);
    // Appends a user tag even if the name exists (the tag editor's add
    // button); null, and nothing added, for an empty name.
    Tag *append(const QString &name);

    // Marks exactly the entry with this name (or none) as the filter.
    void selectForFilter(const QString &name);
    QStringList filterNames() const;

    // Ticks every user tag that the note's tags hold, ignoring case.
    void tickFromNote(const QStringList &noteTags);
    // The ticked user tags as tag text: "a", "b c".
    QString tagsFromTicks() const;

    // Editing moves; entries 0 and 1 are never moved, displaced or removed.
    // Each returns whether anything changed.
    bool moveUp(int index);
    bool moveDown(int index);
    bool removeAt(int index);

    QStringList userTagNames() const;

private:
    // How many entries have a name, and the entry while there is only one;
    // with more, the first is looked for in order.
    struct Named
    {
        Tag *only = nullptr;
        int count = 0;
    };
    void indexAdded(Tag *tag);
    void indexRemoved(const Tag *tag);

    std::vector<std::unique_ptr<Tag>> entries;
    QHash<QString, Named> byName;
};
