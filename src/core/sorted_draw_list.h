// The frame's lists of transparent items: a pool of nodes sorted by distance into 16 bucket trees, and an
// unsorted list of (object, value) pairs. Both are emptied at the start of each frame's drawing.
#pragma once

#include <cstdint>

constexpr int MaxSortedDrawNodes = 1024;  // transparent items drawn back to front in one frame
constexpr int SortedDrawBuckets = 16;     // by key / 2^24; keys from 2^28 on share the last bucket
constexpr int MaxDrawItems = 1024;        // unsorted transparent items in one frame

struct SortedDrawNode {
    void* data;
    int32_t key;  // a distance; larger keys lie to the left in a bucket's tree
    uint8_t kind;
    SortedDrawNode* left;
    SortedDrawNode* right;
};

struct DrawItem {
    void* object;
    int32_t value;
};

struct SortedDrawList {
    SortedDrawNode nodes[MaxSortedDrawNodes];
    int32_t roots[SortedDrawBuckets];  // index into nodes, -1 when the bucket is empty
    int32_t usedNodes;
    DrawItem items[MaxDrawItems];
    int32_t itemCount;
};

extern SortedDrawList gSortedDrawList;  // emptied at the start of each frame's drawing

void ResetSortedDrawList();
// Appends to the unsorted list; false (and nothing kept) when the list is full.
bool AddDrawItem(void* object, int32_t value);
// Takes a node from the pool and links it into its bucket by key; nullptr when the pool is full. The node comes
// back with the key set and the rest cleared; the caller fills in data and kind.
SortedDrawNode* AddSortedDrawNode(int32_t key);
int SortedDrawBucket(int32_t key);
