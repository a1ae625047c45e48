/*
 * Fills the global gSortedDrawList through AddSortedDrawNode and AddDrawItem, then reads its
 * arrays directly to check where everything went. Sorted nodes come from one fixed pool and hang
 * in a binary tree per bucket, found through the node index in roots; BucketKeys flattens such a
 * tree by way of Walk. Unsorted items go into an array of their own. The list outlives each test,
 * so the tests that add to it call ResetSortedDrawList first.
 */
#include "core/sorted_draw_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keys of a bucket's tree in drawing order (left, node, right).
void Walk(const SortedDrawNode* node, std::vector<int32_t>& out) {
    if (!node) return;
    Walk(node->left, out);
    out.push_back(node->key);
    Walk(node->right, out);
}

std::vector<int32_t> BucketKeys(int bucket) {
    std::vector<int32_t> keys;
    // A root of -1 marks an empty bucket, so it must not be used as an index into the pool.
    int32_t root = gSortedDrawList.roots[bucket];
    if (root >= 0) Walk(&gSortedDrawList.nodes[root], keys);
    return keys;
}

}  // namespace

TEST(SortedDrawList, BucketOfKey) {
    struct Case {
        int32_t key;
        int bucket;
    };
    // The bucket is the key divided by 2^24 and held to 0..15: (1 << 28) - 1 gives 15, while 1 <<
    // 28 would give 16 and is held at 15. Negative keys share bucket 0.
    const Case cases[] = {{-1, 0},
                          {INT32_MIN, 0},
                          {0, 0},
                          {(1 << 24) - 1, 0},
                          {1 << 24, 1},
                          {(1 << 28) - 1, 15},
                          {1 << 28, 15},
                          {INT32_MAX, 15}};
    for (const Case& c : cases) EXPECT_EQ(SortedDrawBucket(c.key), c.bucket) << c.key;
}

TEST(SortedDrawList, TreesHoldLargerKeysToTheLeft) {
    ResetSortedDrawList();
    const int32_t keys[] = {500, 100, 900, 500, 300, 3 << 24, -7, 700, (3 << 24) + 5};
    int tag = 0;
    for (int32_t key : keys) {
        SortedDrawNode* node = AddSortedDrawNode(key);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->key, key);
        EXPECT_EQ(node->left, nullptr);
        EXPECT_EQ(node->right, nullptr);
        node->data = &tag;
        node->kind = 2;
    }
    EXPECT_EQ(gSortedDrawList.usedNodes, 9);
    EXPECT_EQ(BucketKeys(0), (std::vector<int32_t>{900, 700, 500, 500, 300, 100, -7}));
    EXPECT_EQ(BucketKeys(3), (std::vector<int32_t>{(3 << 24) + 5, 3 << 24}));
    for (int b : {1, 2, 4, 15}) EXPECT_EQ(gSortedDrawList.roots[b], -1) << b;
    // The first node of a bucket is its root; an equal key goes to the right of the earlier one.
    const SortedDrawNode& root = gSortedDrawList.nodes[gSortedDrawList.roots[0]];
    EXPECT_EQ(root.key, 500);
    ASSERT_NE(root.right, nullptr);
    EXPECT_EQ(root.right->key, 100);
    // The second 500 is not larger than the root, so it goes right; there it meets 100, is larger,
    // and goes left.
    ASSERT_NE(root.right->left, nullptr);
    EXPECT_EQ(root.right->left->key, 500);
}

TEST(SortedDrawList, PoolRefusesThe1025thNodeUntilReset) {
    ResetSortedDrawList();
    // Even 1023 * 1000 is below 1 << 24, so all nodes share bucket 0. Rising keys each go left of
    // the one before, which makes a single long chain that Walk recurses down.
    for (int i = 0; i < MaxSortedDrawNodes; ++i) ASSERT_NE(AddSortedDrawNode(i * 1000), nullptr) << i;
    EXPECT_EQ(AddSortedDrawNode(5), nullptr);
    EXPECT_EQ(gSortedDrawList.usedNodes, MaxSortedDrawNodes);
    EXPECT_EQ(BucketKeys(0).size(), size_t(MaxSortedDrawNodes));

    ResetSortedDrawList();
    EXPECT_EQ(gSortedDrawList.usedNodes, 0);
    for (int b = 0; b < SortedDrawBuckets; ++b) EXPECT_EQ(gSortedDrawList.roots[b], -1);
    SortedDrawNode* node = AddSortedDrawNode(42);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(BucketKeys(0), std::vector<int32_t>{42});
}

TEST(SortedDrawList, UnsortedItemsStopAt1024) {
    ResetSortedDrawList();
    int objects[2];
    // Objects alternate, so odd indices such as 1023 hold objects[1].
    for (int i = 0; i < MaxDrawItems; ++i) ASSERT_TRUE(AddDrawItem(&objects[i & 1], i));
    EXPECT_FALSE(AddDrawItem(&objects[0], -1));
    EXPECT_EQ(gSortedDrawList.itemCount, MaxDrawItems);
    EXPECT_EQ(gSortedDrawList.items[0].object, &objects[0]);
    EXPECT_EQ(gSortedDrawList.items[1023].object, &objects[1]);
    EXPECT_EQ(gSortedDrawList.items[1023].value, 1023);
    ResetSortedDrawList();
    EXPECT_EQ(gSortedDrawList.itemCount, 0);
    EXPECT_TRUE(AddDrawItem(nullptr, 0));
}
