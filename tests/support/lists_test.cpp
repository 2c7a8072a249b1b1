// Vector and FloatVector: both ends, positions, key/value lookup and the sorts. Every case also
// checks the links from both ends against count.
#include "lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The values head to tail, after checking that both directions and count agree.
template <typename List, typename T> static std::vector<T> contents(List& l)
{
    std::vector<T> forward, backward;
    for (auto* n = l.head; n; n = n->next) forward.push_back(n->value);
    // Each value goes in at the front, so the walk from the tail also ends up in head to tail
    // order and can be compared directly.
    for (auto* n = l.tail; n; n = n->prev) backward.insert(backward.begin(), n->value);
    EXPECT_EQ(forward.size(), size_t(l.count));
    EXPECT_EQ(forward, backward);
    // Both ends have to be null exactly when count is 0; a pointer left behind after the last
    // removal fails here.
    EXPECT_EQ(l.head == nullptr, l.count == 0);
    EXPECT_EQ(l.tail == nullptr, l.count == 0);
    if (l.head) {
        EXPECT_EQ(l.head->prev, nullptr);
    }
    if (l.tail) {
        EXPECT_EQ(l.tail->next, nullptr);
    }
    return forward;
}
static std::vector<long> values(Vector& v) { return contents<Vector, long>(v); }
static std::vector<float> values(FloatVector& v) { return contents<FloatVector, float>(v); }
// A Vector element is a long, so a string is stored as its address. The characters must live as
// long as the list uses them.
static long str(const char* s) { return reinterpret_cast<long>(s); }

TEST(Vector, EndsAndPositions)
{
    Vector v;
    EXPECT_EQ(v.push(1), 1);
    v.push(2);
    v.push(3);
    EXPECT_EQ(v.pop(), 3);
    // unshift takes from the head and shift, used below, adds there, the other way round from the
    // JavaScript array methods.
    EXPECT_EQ(v.unshift(), 1);
    EXPECT_EQ(v.get(0), 2);
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(values(v), std::vector<long>{2});

    Vector s;
    EXPECT_EQ(s.shift(1), 1);
    s.shift(2);
    EXPECT_EQ(values(s), (std::vector<long>{2, 1}));
    // A negative position means the first element, unlike one past the end, which gives 0.
    EXPECT_EQ(s.get(-1), 2);
    EXPECT_EQ(s.get(1), 1);
}

TEST(Vector, EmptyingAndRebuilding)
{
    Vector v;
    // An empty list gives 0, the same as a stored 0, so a caller that needs the difference has to
    // look at count.
    EXPECT_EQ(v.pop(), 0);
    EXPECT_EQ(v.unshift(), 0);
    EXPECT_EQ(v.get(0), 0);
    // set changes existing elements only; on an empty list it adds no node.
    v.set(0, 9);
    EXPECT_EQ(values(v), std::vector<long>{});
    // The list is emptied once from the tail and once from the head and then filled again, since
    // each path has to reset both end pointers.
    v.push(7);
    EXPECT_EQ(v.pop(), 7);
    EXPECT_EQ(values(v), std::vector<long>{});
    v.shift(8);
    EXPECT_EQ(v.unshift(), 8);
    EXPECT_EQ(values(v), std::vector<long>{});
    v.push(1);
    v.shift(0);
    v.push(2);
    EXPECT_EQ(values(v), (std::vector<long>{0, 1, 2}));
}

TEST(Vector, GetAndSetPastTheEndAreHarmless)
{
    Vector v;
    v.push(10);
    v.push(20);
    EXPECT_EQ(v.get(2), 0);
    EXPECT_EQ(v.get(1000), 0);
    // With two elements, 2 is the first position past the end, the likeliest to be off by one.
    v.set(2, 99);
    v.set(1000, 99);
    v.set(1, 21);
    v.set(-5, 11);
    EXPECT_EQ(values(v), (std::vector<long>{11, 21}));
}

TEST(Vector, DeleteMatch)
{
    Vector v;
    // The 5s stand at the head and side by side in the middle, so a removal has to move the head
    // and must not skip the node that follows it.
    for (long x : {5, 1, 5, 5, 2}) v.push(x);
    v.deleteMatch(5);
    EXPECT_EQ(values(v), (std::vector<long>{1, 2}));
    v.deleteMatch(5);
    EXPECT_EQ(values(v), (std::vector<long>{1, 2}));
    v.deleteMatch(1);
    // This removes the only node left; the push further down shows that the list can still be used
    // afterwards.
    v.deleteMatch(2);
    EXPECT_EQ(values(v), std::vector<long>{});
    v.deleteMatch(2);
    v.push(3);
    EXPECT_EQ(values(v), std::vector<long>{3});
}

TEST(Vector, StringLookups)
{
    char a[] = "a", b[] = "b", other[] = "c";
    char a2[] = "a"; // same contents, another pointer
    Vector kv;
    // Keys and values alternate, so this list reads b, 20, a, 10, and a lookup returns the element
    // after the key.
    kv.push(str(b));
    kv.push(20);
    kv.push(str(a));
    kv.push(10);
    EXPECT_EQ(kv.getKey(a2), 10);
    EXPECT_EQ(kv.getKey(b), 20);
    // 0 also stands for a key that isn't found, so a stored value of 0 can't be told from a
    // missing key.
    EXPECT_EQ(kv.getKey(other), 0);
    EXPECT_EQ(kv.getKey(nullptr), 0);

    // Odd count: the last key has no value and does not match.
    char lone[] = "lone";
    kv.push(str(lone));
    EXPECT_EQ(kv.getKey(lone), 0);
    Vector empty;
    EXPECT_EQ(empty.getKey(a), 0);
    EXPECT_EQ(empty.hasString(a), 0);

    Vector texts;
    const char* words[] = {"one", "two", "three", "four", "five"};
    for (const char* w : words) texts.push(str(w));
    for (const char* w : words) {
        // The copy has its own address, so only a comparison of the text can find it. The words
        // cover the first, middle and last positions.
        std::string copy = w;
        EXPECT_EQ(texts.hasString(&copy[0]), 1) << w;
    }
    char six[] = "six";
    EXPECT_EQ(texts.hasString(six), 0);
    texts.push(0); // a null value never matches
    EXPECT_EQ(texts.hasString(six), 0);
}

TEST(Vector, AlphabetizeStringsInByteOrder)
{
    const char* b = "b";
    const char* B = "B";
    const char* a = "a";
    Vector v;
    v.push(str(b));
    v.push(str(B));
    v.push(str(a));
    v.alphabetizeStrings();
    ASSERT_EQ(v.count, 3);
    // Upper case comes first because B is 66 and a is 97; a comparison that ignored case would put
    // a first.
    EXPECT_STREQ(reinterpret_cast<const char*>(v.get(0)), "B");
    EXPECT_STREQ(reinterpret_cast<const char*>(v.get(1)), "a");
    EXPECT_STREQ(reinterpret_cast<const char*>(v.get(2)), "b");

    Vector withNull;
    withNull.push(str(b));
    withNull.push(0);
    withNull.push(str(a));
    withNull.alphabetizeStrings();
    // A null entry sorts ahead of every string. Comparing the addresses also shows that the
    // pointers themselves were moved and the strings not copied.
    EXPECT_EQ(values(withNull), (std::vector<long>{0, str(a), str(b)}));
}

TEST(Vector, OrderKeysNumerically)
{
    struct Case {
        std::vector<long> in, out;
    } cases[] = {
        {{3, 30, -1, 10, 2, 20}, {-1, 10, 2, 20, 3, 30}}, {{5, 50}, {5, 50}}, {{}, {}},
        {{4, 40, 1, 10, 3, 30, 2, 20}, {1, 10, 2, 20, 3, 30, 4, 40}},
        {{2, 20, 1}, {2, 20, 1}}, // odd: the lone last key stays
        {{3, 30, 1, 10, 0}, {1, 10, 3, 30, 0}},
        {{1, 10, 1, 11}, {1, 10, 1, 11}}, // equal keys keep their order
    };
    for (const Case& c : cases) {
        Vector v;
        for (long x : c.in) v.push(x);
        // Elements are taken in pairs and a value moves with its key: 3, 30, -1, 10 becomes -1,
        // 10, 3, 30. Sorting the elements one by one would mix the two.
        v.orderKeysNumerically();
        EXPECT_EQ(values(v), c.out);
    }
}

TEST(FloatVector, EndsPositionsAndPastTheEnd)
{
    FloatVector v;
    EXPECT_EQ(v.pop(), 0.0f);
    EXPECT_EQ(v.unshift(), 0.0f);
    EXPECT_EQ(v.get(0), 0.0f);
    v.push(1.5f);
    v.push(2.5f);
    v.push(3.5f);
    EXPECT_EQ(v.pop(), 3.5f);
    EXPECT_EQ(v.unshift(), 1.5f);
    EXPECT_EQ(v.get(0), 2.5f);
    EXPECT_EQ(v.get(5), 0.0f);
    // Past the end of the one-element list, so the 9 must not turn up in the contents below.
    v.set(5, 9);
    v.shift(0.5f);
    v.set(1, 2.75f);
    EXPECT_EQ(values(v), (std::vector<float>{0.5f, 2.75f}));
    EXPECT_EQ(v.get(-3), 0.5f);
    v.pop();
    v.pop();
    EXPECT_EQ(values(v), std::vector<float>{});
    v.shift(4);
    EXPECT_EQ(values(v), std::vector<float>{4});
}

TEST(FloatVector, OrderKeysNumerically)
{
    struct Case {
        std::vector<float> in, out;
    } cases[] = {
        {{2.5f, 1, 0.5f, 2}, {0.5f, 2, 2.5f, 1}},
        {{3, 30, -1.5f, 10, 2, 20}, {-1.5f, 10, 2, 20, 3, 30}},
        {{2, 20, 1}, {2, 20, 1}},
    };
    for (const Case& c : cases) {
        FloatVector v;
        for (float x : c.in) v.push(x);
        v.orderKeysNumerically();
        EXPECT_EQ(values(v), c.out);
    }
    // A key that is not a number is never exchanged.
    FloatVector n;
    // Comparisons with NAN are false, so the pair NAN, 1 stays in front of 0.5, 2.
    for (float x : {NAN, 1.0f, 0.5f, 2.0f}) n.push(x);
    n.orderKeysNumerically();
    // NAN is not equal to itself, so this list can't be compared as a whole vector as the others
    // are.
    EXPECT_TRUE(std::isnan(n.get(0)));
    EXPECT_EQ(n.get(1), 1.0f);
    EXPECT_EQ(n.get(2), 0.5f);
    EXPECT_EQ(n.get(3), 2.0f);
    EXPECT_EQ(n.count, 4);
}
