/*
 * Fills fixed pools without allocating: an item takes the next free slot, and a sorted node is
 * also hung as a leaf in its bucket's unbalanced tree. ResetSortedDrawList has to run before a
 * frame's items are added.
 */
#include "core/sorted_draw_list.h"

SortedDrawList gSortedDrawList;

void ResetSortedDrawList() {
    gSortedDrawList.usedNodes = 0;
    gSortedDrawList.itemCount = 0;
    for (int32_t& root : gSortedDrawList.roots) root = -1;
}

bool AddDrawItem(void* object, int32_t value) {
    SortedDrawList& list = gSortedDrawList;
    if (list.itemCount < 0 || list.itemCount >= MaxDrawItems) return false;
    list.items[list.itemCount++] = {object, value};
    return true;
}

int SortedDrawBucket(int32_t key) {
    if (key < 0) return 0;
    // One bucket spans 2^24 key values, so key 0x03800000 goes to bucket 3.
    if (key < (1 << 28)) return key >> 24;
    return SortedDrawBuckets - 1;
}

SortedDrawNode* AddSortedDrawNode(int32_t key) {
    SortedDrawList& list = gSortedDrawList;
    if (list.usedNodes < 0 || list.usedNodes >= MaxSortedDrawNodes) return nullptr;
    int index = list.usedNodes++;
    SortedDrawNode* node = &list.nodes[index];
    *node = {nullptr, key, 0, nullptr, nullptr};

    int32_t& root = list.roots[SortedDrawBucket(key)];
    if (root < 0 || root >= index) {  // empty (a record never reset is zero-filled)
        root = index;
        return node;
    }
    SortedDrawNode* at = &list.nodes[root];
    for (;;) {
        // A reference to the child pointer, so assigning it links the node. Equal keys go right,
        // so a left-node-right walk gives larger keys first and equal keys in the order added.
        SortedDrawNode*& next = at->key < key ? at->left : at->right;
        if (!next) {
            next = node;
            return node;
        }
        at = next;
    }
}
