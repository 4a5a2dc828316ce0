// The network card list arrives with laser discovery; this unit keeps the library's sources
// complete until then.
