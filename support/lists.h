// Doubly linked lists for sketches: Vector holds long values (integers, or pointers to
// zero-terminated strings held as integers), FloatVector holds floats.
//
// Ends: push and pop work at the tail; shift adds at the head and unshift removes from the head.
// Position 0 is the head; positional access walks from the head (linear time); a negative index
// means the head. Key/value view: positions 0 and 1 are the first pair, 2 and 3 the second, and
// so on, the key at the even position. A list owns its nodes, never the strings it points to.
// Sorts exchange values in place and never relink nodes.
//
// Choices where the input does not fit:
//  - get with an index of count or more gives 0 (0.0), like an empty list; set there does nothing.
//  - With an odd count the last key has no value: getKey does not match it (0), and
//    orderKeysNumerically sorts the whole pairs and leaves that last key where it is.
//  - String operations skip a null value: hasString and getKey never match it, and
//    alphabetizeStrings sorts it before every string. A null text or key matches nothing.
#pragma once

//------------------------------------------------------------------------------------------
// Vector: a list of long values
//------------------------------------------------------------------------------------------
struct VectorNode {
    long value;       // an integer, or a string pointer held as an integer
    VectorNode* next; // null at the tail
    VectorNode* prev; // null at the head
};

class Vector {
public:
    VectorNode* head; // null when empty
    VectorNode* tail; // null when empty
    int count;        // number of nodes

    Vector();                         // empty list
    ~Vector();                        // releases every node
    int push(long value);             // appends at the tail; returns 1
    long pop();                       // removes the tail, returns its value; 0 when empty
    int shift(long value);            // inserts at the head; returns 1
    long unshift();                   // removes the head, returns its value; 0 when empty
    long get(long index);             // value at the position; 0 when empty or past the end
    void set(long index, long value); // stores at the position; nothing when empty or past the end
    void deleteMatch(long value);     // removes every node of that value
    int hasString(char* text);        // 1 when any value, as a string, equals text (strcmp)
    long getKey(char* key);      // value after the first even-position string equal to key; else 0
    void alphabetizeStrings();   // sorts the values as strings, ascending strcmp order
    void orderKeysNumerically(); // sorts the pairs by key, ascending signed order
    void display_reverse();      // does nothing

private:
    VectorNode* nodeAt(long index); // node at the position, null past the end
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
};

//------------------------------------------------------------------------------------------
// FloatVector: a list of float values, the same operations without the string ones
//------------------------------------------------------------------------------------------
struct FloatVectorNode {
    float value;
    FloatVectorNode* next;
    FloatVectorNode* prev;
};

class FloatVector {
public:
    FloatVectorNode* head;
    FloatVectorNode* tail;
    int count;

    FloatVector();
    ~FloatVector();
    int push(float value);
    float pop(); // 0.0 when empty
    int shift(float value);
    float unshift();       // 0.0 when empty
    float get(long index); // 0.0 when empty or past the end
    void set(long index, float value);
    void orderKeysNumerically(); // pairs by key; exchanged only when the earlier key is
                                 // greater, so a not-a-number key never moves
    void display_reverse();      // does nothing

private:
    FloatVectorNode* nodeAt(long index);
    FloatVector(const FloatVector&) = delete;
    FloatVector& operator=(const FloatVector&) = delete;
};
