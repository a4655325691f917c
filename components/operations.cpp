/*
 * Builds the table of operation handlers: the initial entries all get a handler that does nothing
 * and returns TurnOutcome::next, then four named fields, two of them sharing one function, are
 * replaced.
 */
#include "driver/operations.h"

#include "components/boot_block_vga.h"
#include "components/component_listing.h"
#include "components/release_extract.h"

namespace kesto {

namespace {

TurnOutcome not_built_yet(RunState&, TurnState&) { return TurnOutcome::next; }

}  // namespace

Operations default_operations() {
    Operations operations{not_built_yet, not_built_yet, not_built_yet, not_built_yet, not_built_yet};
    operations.release = release_or_extract;
    operations.extract = release_or_extract;
    operations.display = list_components;
    operations.boot_block_add = add_boot_block_vga;
    return operations;
}

}  // namespace kesto
