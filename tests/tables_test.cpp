// Object tables: slots and positions, insertion, swapping, guarded and forced removal,
// reference counts and their log lines, destruction.
#include <cstring>
#include <vector>

#include "tables.h"
#include "test_support.h"

using namespace qx;

namespace {

// Appends a record holding tag; returns its slot.
Handle appendTagged(ObjectTable* table, int tag) {
    // A full table gives handle 0, which is returned without touching a record.
    const Handle h = tableAppend(table);
    if (h) *static_cast<int*>(tableGet(h, table)) = tag;
    return h;
}

// Owns a table of int records for one test, starting with records tagged 1..n.
struct IntTable {
    // The member initializer runs before the constructor's body, so the table exists when the
    // first record is appended.
    ObjectTable* table = tableCreate(sizeof(int));
    explicit IntTable(int n = 0) {
        for (int tag = 1; tag <= n; ++tag) appendTagged(table, tag);
    }
    // A copy would hold the same pointer, and both destructors would destroy the one table.
    IntTable(const IntTable&) = delete;
    IntTable& operator=(const IntTable&) = delete;
    ~IntTable() { tableDestroy(table); }
};

Handle insertTagged(ObjectTable* table, uint32_t position, int tag) {
    const Handle h = tableInsertAt(position, table);
    if (h) *static_cast<int*>(tableGet(h, table)) = tag;
    return h;
}

// Slots in position order.
std::vector<uint32_t> slotsInOrder(const ObjectTable* table) {
    std::vector<uint32_t> slots;
    // Positions count from 1, as slots do, so the loop runs up to and including count.
    for (uint32_t p = 1; p <= table->count; ++p) slots.push_back(tableSlotAt(static_cast<int32_t>(p), table));
    return slots;
}

// Record tags in position order, read through tableGetAt.
std::vector<int> tagsInOrder(const ObjectTable* table) {
    std::vector<int> tags;
    for (uint32_t p = 1; p <= table->count; ++p) tags.push_back(*static_cast<int*>(tableGetAt(p, table)));
    return tags;
}

// The invariants every operation keeps: dense positions, order and positions inverse to each
// other, every slot below next_free in use, next_free = 4097 exactly when full.
void expectConsistent(const ObjectTable* table) {
    // Walks the occupied positions: order gives the slot, and that slot must name the position
    // back, carry its own number and own a record. The ASSERT on s comes first because an empty
    // entry of 0 would make s - 1 wrap round and index far outside the arrays. It leaves only this
    // helper, not the calling test.
    for (uint32_t p = 1; p <= table->count; ++p) {
        const uint32_t s = table->order[p - 1];
        ASSERT_GE(s, 1u);
        EXPECT_EQ(table->positions[s - 1], p);
        EXPECT_EQ(table->slot_ids[s - 1], s);
        EXPECT_NE(table->records[s - 1], nullptr);
    }
    // Past the last record, order must hold 0, so a removal has to clear the position it vacates
    // at the end.
    for (uint32_t p = table->count + 1; p <= kTableCapacity; ++p) {
        EXPECT_EQ(table->order[p - 1], 0u) << p;
    }
    // Together with the check below, this makes next_free the lowest free slot. The second bound
    // matters for a full table, where next_free is 4097 and has no array element.
    for (uint32_t s = 1; s < table->next_free && s <= kTableCapacity; ++s) {
        EXPECT_EQ(table->slot_ids[s - 1], s);
    }
    if (table->next_free <= kTableCapacity) {
        EXPECT_EQ(table->slot_ids[table->next_free - 1], 0u);
    }
    EXPECT_EQ(table->count == kTableCapacity, table->next_free == kTableCapacity + 1);
}

}   // namespace

TEST(ObjectTable, NewTableAppendsSlotsInOrder) {
    IntTable t;
    EXPECT_EQ(t.table->count, 0u);
    EXPECT_EQ(t.table->next_free, 1u);
    EXPECT_EQ(t.table->element_size, sizeof(int));
    EXPECT_EQ(appendTagged(t.table, 10), 1u);
    EXPECT_EQ(appendTagged(t.table, 20), 2u);
    EXPECT_EQ(appendTagged(t.table, 30), 3u);
    EXPECT_EQ(tagsInOrder(t.table), (std::vector<int>{10, 20, 30}));
    expectConsistent(t.table);
}

TEST(ObjectTable, LookupsOutsideTheRangeGiveNone) {
    IntTable t(1);
    struct Case {
        uint32_t index;
        bool slot_found;
        bool position_found;
    };
    // The table holds one record in slot 1 at position 1. The other indices cover zero, the first
    // unused one, both sides of the capacity of 4096, and the largest unsigned value.
    const Case cases[] = {
        {0, false, false},    {1, true, true},      {2, false, false},
        {4096, false, false}, {4097, false, false}, {0xFFFFFFFFu, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tableGet(c.index, t.table) != nullptr, c.slot_found) << c.index;
        EXPECT_EQ(tableGetAt(c.index, t.table) != nullptr, c.position_found) << c.index;
    }
    EXPECT_EQ(tableRecord<int>(nullptr, 1), nullptr);
}

TEST(ObjectTable, FullTableRefusesInsertionAndKeepsItsCount) {
    IntTable t;
    // Slots come out in rising order on an empty table, so slot and position are equal throughout;
    // the removal at position 100 further down relies on this to free slot 100.
    for (uint32_t i = 1; i <= kTableCapacity; ++i) ASSERT_EQ(tableAppend(t.table), i);
    EXPECT_EQ(t.table->next_free, kTableCapacity + 1);
    EXPECT_EQ(tableAppend(t.table), 0u);
    EXPECT_EQ(tableInsertAt(1, t.table), 0u);
    EXPECT_EQ(t.table->count, kTableCapacity);
    expectConsistent(t.table);
    // Freeing one slot of a full table makes it the next one used.
    EXPECT_EQ(tableRemoveAt(100, t.table), 0);
    EXPECT_EQ(t.table->next_free, 100u);
    EXPECT_EQ(tableAppend(t.table), 100u);
    EXPECT_EQ(t.table->next_free, kTableCapacity + 1);
    expectConsistent(t.table);
}

TEST(ObjectTable, RemovalShiftsLaterPositionsAndFreesTheSlotForReuse) {
    IntTable t;
    appendTagged(t.table, 10);
    appendTagged(t.table, 20);
    appendTagged(t.table, 30);
    EXPECT_EQ(tableRemoveAt(2, t.table), 0);
    // Slot 3 keeps its number and only moves from position 3 to 2, so handles to it stay valid
    // after the removal.
    EXPECT_EQ(slotsInOrder(t.table), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(tablePositionOf(3, t.table), 2u);
    EXPECT_EQ(tableGet(2, t.table), nullptr);
    EXPECT_EQ(t.table->next_free, 2u);
    expectConsistent(t.table);
    // The new record takes the freed slot 2 but goes to the end, position 3. next_free then skips
    // slot 3, which is in use, and lands on 4.
    EXPECT_EQ(appendTagged(t.table, 40), 2u);
    EXPECT_EQ(tablePositionOf(2, t.table), 3u);
    EXPECT_EQ(tagsInOrder(t.table), (std::vector<int>{10, 30, 40}));
    EXPECT_EQ(t.table->next_free, 4u);
    expectConsistent(t.table);
}

TEST(ObjectTable, InsertAtPlacesTheRecordOrAppendsPastTheEnd) {
    struct Case {
        uint32_t position;
        std::vector<int> tags;      // tags in position order afterwards
        uint32_t position_of_new;   // where the new slot 4 landed
    };
    // With three records, position 0 behaves like 1, and anything from 4 up appends at position 4.
    // The slot is 4 in each case, because slots follow the lowest free number and not the
    // position.
    const Case cases[] = {
        {0, {99, 1, 2, 3}, 1}, {1, {99, 1, 2, 3}, 1},  {2, {1, 99, 2, 3}, 2},    {3, {1, 2, 99, 3}, 3},
        {4, {1, 2, 3, 99}, 4}, {10, {1, 2, 3, 99}, 4}, {4097, {1, 2, 3, 99}, 4},
    };
    for (const Case& c : cases) {
        IntTable t(3);
        EXPECT_EQ(insertTagged(t.table, c.position, 99), 4u) << c.position;
        EXPECT_EQ(tagsInOrder(t.table), c.tags) << c.position;
        EXPECT_EQ(tablePositionOf(4, t.table), c.position_of_new) << c.position;
        expectConsistent(t.table);
    }
}

TEST(ObjectTable, InsertAtReusesTheLowestFreeSlot) {
    IntTable t(4);
    // Removing position 3 and then position 1 frees slots 3 and 1 and leaves tags 2 and 4. The
    // insertion takes slot 1, puts tag 7 between them, and moves next_free on to 3.
    ASSERT_EQ(tableRemoveAt(3, t.table), 0);
    ASSERT_EQ(tableRemoveAt(1, t.table), 0);
    EXPECT_EQ(t.table->next_free, 1u);
    EXPECT_EQ(insertTagged(t.table, 2, 7), 1u);
    EXPECT_EQ(t.table->next_free, 3u);
    EXPECT_EQ(tagsInOrder(t.table), (std::vector<int>{2, 7, 4}));
    expectConsistent(t.table);
}

TEST(ObjectTable, SwapExchangesOnlyTwoOccupiedPositions) {
    struct Case {
        uint32_t a, b;
        std::vector<int> tags;
    };
    // Only the first case changes anything: swapping a position with itself, or with one that is
    // empty or out of range, leaves the order as it was.
    const Case cases[] = {
        {1, 3, {3, 2, 1}}, {2, 2, {1, 2, 3}},    {0, 1, {1, 2, 3}},
        {1, 4, {1, 2, 3}}, {3, 4097, {1, 2, 3}}, {4096, 1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        IntTable t(3);
        tableSwap(c.a, c.b, t.table);
        EXPECT_EQ(tagsInOrder(t.table), c.tags) << c.a << "," << c.b;
        expectConsistent(t.table);
    }
}

TEST(ObjectTable, GuardedRemovalReportsWhyItRefused) {
    IntTable t(2);
    testing::internal::CaptureStdout();
    tableAddRef(2, t.table);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Increase 2\n");
    struct Case {
        uint32_t position;
        int result;
    };
    // Result 2 means that no record is at the position, 1 that the record is still referenced; a
    // successful removal gives 0. Position 2 is refused here because of the reference added above.
    const Case cases[] = {{0, 2}, {3, 2}, {4097, 2}, {2, 1}};
    for (const Case& c : cases) EXPECT_EQ(tableRemoveAt(c.position, t.table), c.result) << c.position;
    EXPECT_EQ(t.table->count, 2u);
    EXPECT_FALSE(tableIsRemovableAt(2, t.table));
    EXPECT_TRUE(tableIsRemovableAt(1, t.table));
    EXPECT_FALSE(tableIsRemovableAt(3, t.table));

    testing::internal::CaptureStdout();
    // Dropping the only reference makes the same removal succeed.
    tableReleaseRef(2, t.table);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Decrease 2\n");
    EXPECT_TRUE(tableIsRemovableAt(2, t.table));
    EXPECT_EQ(tableRemoveAt(2, t.table), 0);
    EXPECT_EQ(t.table->count, 1u);
    expectConsistent(t.table);
}

TEST(ObjectTable, ReferenceCountsLogEveryChangeAndNothingAtZero) {
    IntTable t(2);
    testing::internal::CaptureStdout();
    // A release at zero must not wrap the unsigned count round, which would leave the record
    // unremovable.
    tableReleaseRef(1, t.table);   // count 0: no change, no line
    tableAddRef(1, t.table);
    tableAddRef(1, t.table);
    tableAddRef(2, t.table);
    tableReleaseRef(1, t.table);
    tableReleaseRef(1, t.table);
    tableReleaseRef(1, t.table);   // back at 0: silent
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Increase 1\nIncrease 1\nIncrease 2\nDecrease 1\nDecrease 1\n");
    EXPECT_EQ(t.table->ref_counts[0], 0u);
    EXPECT_EQ(t.table->ref_counts[1], 1u);
}

TEST(ObjectTable, ForcedRemovalIgnoresReferencesAndReuseResetsTheCount) {
    IntTable t(2);
    testing::internal::CaptureStdout();
    tableAddRef(1, t.table);
    tableAddRef(1, t.table);
    // Ends the capture and drops the two log lines, which another test checks.
    testing::internal::GetCapturedStdout();
    tableForceRemoveAt(1, t.table);
    EXPECT_EQ(t.table->count, 1u);
    EXPECT_EQ(tableGet(1, t.table), nullptr);
    // The removed slot keeps its old count of 2. The count is reset when the slot is used again,
    // so the new record in slot 1 does not inherit references.
    EXPECT_EQ(t.table->ref_counts[0], 2u);
    tableForceRemoveAt(5, t.table);   // empty position: nothing
    EXPECT_EQ(t.table->count, 1u);
    EXPECT_EQ(appendTagged(t.table, 3), 1u);
    EXPECT_EQ(t.table->ref_counts[0], 0u);
    EXPECT_EQ(tagsInOrder(t.table), (std::vector<int>{2, 3}));
    expectConsistent(t.table);
}

TEST(ObjectTable, DestroyFreesOnlyRecordsThatStillExist) {
    // A double free of a removed record aborts the process here.
    ObjectTable* table = tableCreate(64);
    // Later positions shift after each removal: position 3 is slot 3, position 7 is then slot 8,
    // and position 1 is slot 1. Seven records remain, and the swap exchanges slots 2 and 7, so
    // destruction meets both gaps and a changed order.
    for (int i = 0; i < 10; ++i) tableAppend(table);
    tableRemoveAt(3, table);
    tableRemoveAt(7, table);
    tableForceRemoveAt(1, table);
    tableSwap(1, 5, table);
    EXPECT_EQ(table->count, 7u);
    tableDestroy(table);
    tableDestroy(nullptr);
}
