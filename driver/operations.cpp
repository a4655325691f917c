/*
 * Fills the table of operations with the tool's own functions; the driver calls them only through
 * that table, so a caller can pass others.
 */
#include "driver/operations.h"

#include "components/add_component.h"
#include "components/boot_block_vga.h"
#include "components/component_listing.h"
#include "components/release_extract.h"

namespace kesto {

Operations default_operations() {
    Operations operations;
    operations.add = add_component;
    operations.release = release_component;
    operations.extract = extract_component;
    operations.display = list_components;
    operations.boot_block_add = add_boot_block_vga;
    return operations;
}

}  // namespace kesto
