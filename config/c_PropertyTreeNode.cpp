/*
 * Builds a tree of settings nodes that own their children and point to fields stored elsewhere.
 * The link is untyped, so the value type decides whether a node may treat it as a std::string, and
 * the linked field must outlive the node's use of it.
 */
#include "config/c_PropertyTreeNode.h"

TPropertyTreeNode::TPropertyTreeNode(int id, void* link, TValueType valueType, bool expanded, bool readOnly,
                                     TOnGetReadOnlyEvent onGetReadOnly)
    : IsExpanded(expanded),
      OnGetReadOnly(std::move(onGetReadOnly)),
      FLink(link),
      FID(id),
      FIsReadOnly(readOnly || link == nullptr),
      FValueType(valueType) {}

TPropertyTreeNode* TPropertyTreeNode::Add(std::unique_ptr<TPropertyTreeNode> child) {
    FChildren.push_back(std::move(child));
    // The node itself stays in place when the vector grows, so the pointer holds until the child
    // is removed.
    return FChildren.back().get();
}

TPropertyTreeNode* TPropertyTreeNode::Add(int id, void* link, TValueType valueType, bool expanded, bool readOnly,
                                          TOnGetReadOnlyEvent onGetReadOnly) {
    return Add(std::make_unique<TPropertyTreeNode>(id, link, valueType, expanded, readOnly, std::move(onGetReadOnly)));
}

void TPropertyTreeNode::ClearChangedMarks() {
    for (auto& child : FChildren) {
        child->Changed = false;
        child->ClearChangedMarks();
    }
}

std::string TPropertyTreeNode::Value() const {
    return FValueType == vtDirectory && FLink ? *static_cast<const std::string*>(FLink) : std::string();
}

void TPropertyTreeNode::SetValue(const std::string& value) {
    if (FValueType == vtDirectory && FLink) *static_cast<std::string*>(FLink) = value;
}

bool TPropertyTreeNode::IsReadOnly() {
    bool textNode = FValueType == vtString || FValueType == vtPickString || FValueType == vtDirectory;
    // The handler receives the link as a std::string, so nodes of other types must not reach the
    // cast below.
    if (!OnGetReadOnly || !FLink || !textNode) return FIsReadOnly;
    bool readOnly = FIsReadOnly;
    OnGetReadOnly(this, *static_cast<const std::string*>(FLink), readOnly);
    // The or keeps a fixed read-only flag even if the handler sets readOnly to false.
    return FIsReadOnly || readOnly;
}
