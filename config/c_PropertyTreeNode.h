#pragma once
// A node of a configuration's settings tree, as the host's settings editor shows it: a numeric id,
// the field that holds the setting, how it is edited, whether it may be changed. Children are owned.

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TValueType { vtNone, vtString, vtPickString, vtNumber, vtPickNumber, vtMemo, vtDate, vtDirectory };

class TPropertyTreeNode;
// May turn a node read-only (never writable); `path` is the linked text's current value.
using TOnGetReadOnlyEvent = std::function<void(TPropertyTreeNode* sender, const std::string& path, bool& readOnly)>;

class TPropertyTreeNode {
public:
    // `link` is the setting's field: a std::string for vtString, vtPickString and vtDirectory,
    // any field otherwise; null for a group node, which is then read-only.
    TPropertyTreeNode(int id, void* link, TValueType valueType, bool expanded, bool readOnly,
                      TOnGetReadOnlyEvent onGetReadOnly = nullptr);

    TPropertyTreeNode* Add(std::unique_ptr<TPropertyTreeNode> child);
    TPropertyTreeNode* Add(int id, void* link, TValueType valueType, bool expanded, bool readOnly,
                           TOnGetReadOnlyEvent onGetReadOnly = nullptr);
    int Count() const { return static_cast<int>(FChildren.size()); }
    TPropertyTreeNode* Items(int index) const { return FChildren.at(static_cast<size_t>(index)).get(); }
    void Clear() { FChildren.clear(); }
    // Clears Changed on every node below this one, depth first; this node's own mark stays.
    void ClearChangedMarks();

    int ID() const { return FID; }
    const std::string& Caption() const { return FCaption; }
    // The linked text for vtDirectory; empty for every other type, whose writes are ignored.
    std::string Value() const;
    void SetValue(const std::string& value);
    TValueType ValueType() const { return FValueType; }
    void SetValueType(TValueType value) { FValueType = value; }
    bool IsLinked() const { return FLink != nullptr; }
    // The fixed flag, or what the handler adds for a linked text node.
    bool IsReadOnly();

    bool IsRoot = false;
    std::string EditedValue;
    bool Changed = false;
    bool IsExpanded = false;
    TOnGetReadOnlyEvent OnGetReadOnly;

private:
    void* FLink;
    int FID;
    std::string FCaption;
    bool FIsReadOnly;
    TValueType FValueType;
    std::vector<std::unique_ptr<TPropertyTreeNode>> FChildren;
};
