/*
 * Implements two doubly linked lists, one of long and one of float values, on shared templates
 * that link, unlink, walk and sort. The public methods are mostly thin wrappers: additions go
 * through pushBack or pushFront, single removals through unlink, and positional access through
 * nodeAt. These helpers keep head, tail and count in step, so new code that changes links must
 * update all three. The string methods of the long list follow non-zero values as pointers to
 * zero-terminated text, so they must not run on plain integers.
 */
#include "lists.h"

#include <cstring>

// Both lists share their linking; these work on any list with head, tail and count and nodes
// with value, next and prev.
namespace {

template <typename List, typename Node, typename T> void pushBack(List& l, T value)
{
    // The old tail becomes the new node's prev, so the node must be built before l.tail moves. In
    // an empty list that prev is null and the node becomes the head as well.
    Node* n = new Node{value, nullptr, l.tail};
    if (l.tail)
        l.tail->next = n;
    else
        l.head = n;
    l.tail = n;
    l.count++;
}

template <typename List, typename Node, typename T> void pushFront(List& l, T value)
{
    Node* n = new Node{value, l.head, nullptr};
    if (l.head)
        l.head->prev = n;
    else
        l.tail = n;
    l.head = n;
    l.count++;
}

// A missing neighbour means that n is an end of the list, so head or tail moves instead; for a
// single node both become null. The node is freed here, so callers must read its value and next
// beforehand.
template <typename List, typename Node> void unlink(List& l, Node* n)
{
    if (n->prev)
        n->prev->next = n->next;
    else
        l.head = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        l.tail = n->prev;
    l.count--;
    delete n;
}

template <typename List, typename Node> Node* walk(List& l, long index)
{
    Node* n = l.head;
    // Follows index links and stops early at the end: in a list of three nodes, index 2 gives the
    // last and index 3 gives null. Zero or a negative index never enters the loop and gives the
    // head.
    for (long i = 0; n && i < index; i++) n = n->next;
    return n;
}

template <typename List> void freeAll(List& l)
{
    while (l.head) {
        // The link is read first because the delete takes the node that holds it.
        auto* next = l.head->next;
        delete l.head;
        l.head = next;
    }
    l.tail = nullptr;
    l.count = 0;
}

// Bubble passes over whole pairs: the pair at j - 2 and j trade keys and values when
// `less(key at j, key at j - 2)`. Positions past the last whole pair stay put.
template <typename List, typename Node, typename Less> void sortPairs(List& l, Less less)
{
    // Up to two nodes make at most one pair, so there is nothing to compare. The test also
    // guarantees a head for the steps below.
    if (l.count <= 2) return;
    bool exchanged;
    // Repeats until a pass exchanges nothing. Pairs (3,30) (1,10) (2,20) become (1,10) (2,20)
    // (3,30) in the first pass, and the second confirms the order. The comparison has to be
    // strict, or two equal keys would trade places forever.
    do {
        exchanged = false;
        Node* prevKey = l.head;
        Node* key = prevKey->next ? prevKey->next->next : nullptr;
        while (key && key->next) {
            if (less(key->value, prevKey->value)) {
                auto k = key->value, v = key->next->value;
                key->value = prevKey->value;
                key->next->value = prevKey->next->value;
                prevKey->value = k;
                prevKey->next->value = v;
                exchanged = true;
            }
            prevKey = key;
            key = key->next->next;
        }
    } while (exchanged);
}

const char* asString(long value) { return reinterpret_cast<const char*>(value); }

} // namespace

//------------------------------------------------------------------------------------------
// Vector
//------------------------------------------------------------------------------------------
Vector::Vector()
    : head(nullptr)
    , tail(nullptr)
    , count(0)
{
}
Vector::~Vector() { freeAll(*this); }

int Vector::push(long value)
{
    pushBack<Vector, VectorNode>(*this, value);
    return 1;
}
int Vector::shift(long value)
{
    pushFront<Vector, VectorNode>(*this, value);
    return 1;
}

long Vector::pop()
{
    if (!tail) return 0;
    long v = tail->value;
    unlink(*this, tail);
    return v;
}

long Vector::unshift()
{
    if (!head) return 0;
    long v = head->value;
    unlink(*this, head);
    return v;
}

VectorNode* Vector::nodeAt(long index) { return walk<Vector, VectorNode>(*this, index); }

long Vector::get(long index)
{
    VectorNode* n = nodeAt(index);
    return n ? n->value : 0;
}

void Vector::set(long index, long value)
{
    VectorNode* n = nodeAt(index);
    if (n) n->value = value;
}

void Vector::deleteMatch(long value)
{
    VectorNode* n = head;
    while (n) {
        // Saved first, since unlink frees n.
        VectorNode* next = n->next;
        if (n->value == value) unlink(*this, n);
        n = next;
    }
}

int Vector::hasString(char* text)
{
    if (!text) return 0;
    for (VectorNode* n = head; n; n = n->next) {
        if (n->value && std::strcmp(asString(n->value), text) == 0) return 1;
    }
    return 0;
}

long Vector::getKey(char* key)
{
    if (!key) return 0;
    // Steps over whole pairs, and the test of n->next protects both the returned value and the
    // step. In the list "a", 1, "b", 2 the key "b" is compared at positions 0 and 2 and gives 2;
    // the values are never read as strings, so they may be integers.
    for (VectorNode* n = head; n && n->next; n = n->next->next) {
        if (n->value && std::strcmp(asString(n->value), key) == 0) return n->next->value;
    }
    return 0;
}

void Vector::alphabetizeStrings()
{
    if (count < 2) return;
    // Null sorts first; otherwise strcmp order.
    auto less = [](long a, long b) {
        // True only when a is null and b is not. Two nulls count as equal, which lets the passes
        // come to an end.
        if (!a || !b) return !a && b;
        return std::strcmp(asString(a), asString(b)) < 0;
    };
    bool exchanged;
    do {
        exchanged = false;
        // Starting at the second node means n->prev is there at every step.
        for (VectorNode* n = head->next; n; n = n->next) {
            if (less(n->value, n->prev->value)) {
                long t = n->value;
                n->value = n->prev->value;
                n->prev->value = t;
                exchanged = true;
            }
        }
    } while (exchanged);
}

void Vector::orderKeysNumerically()
{
    sortPairs<Vector, VectorNode>(*this, [](long a, long b) { return a < b; });
}

void Vector::display_reverse() {}

//------------------------------------------------------------------------------------------
// FloatVector
//------------------------------------------------------------------------------------------
FloatVector::FloatVector()
    : head(nullptr)
    , tail(nullptr)
    , count(0)
{
}
FloatVector::~FloatVector() { freeAll(*this); }

int FloatVector::push(float value)
{
    pushBack<FloatVector, FloatVectorNode>(*this, value);
    return 1;
}
int FloatVector::shift(float value)
{
    pushFront<FloatVector, FloatVectorNode>(*this, value);
    return 1;
}

float FloatVector::pop()
{
    if (!tail) return 0;
    float v = tail->value;
    unlink(*this, tail);
    return v;
}

float FloatVector::unshift()
{
    if (!head) return 0;
    float v = head->value;
    unlink(*this, head);
    return v;
}

FloatVectorNode* FloatVector::nodeAt(long index)
{
    return walk<FloatVector, FloatVectorNode>(*this, index);
}

float FloatVector::get(long index)
{
    FloatVectorNode* n = nodeAt(index);
    return n ? n->value : 0;
}

void FloatVector::set(long index, float value)
{
    FloatVectorNode* n = nodeAt(index);
    if (n) n->value = value;
}

void FloatVector::orderKeysNumerically()
{
    sortPairs<FloatVector, FloatVectorNode>(
        *this, [](float later, float earlier) { return earlier > later; });
}

void FloatVector::display_reverse() {}
