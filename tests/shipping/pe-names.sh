# The names that objdump -p shows of a PE image, read from its output on
# standard input. Sourced by the checks of the Windows binaries.

# The DLLs that the image imports from, as its import table lists them.
imported_dlls() {
  sed -n 's/^[[:space:]]*DLL Name: //p'
}

# The names of its export table, sorted.
exported_names() {
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p' | sort
}
