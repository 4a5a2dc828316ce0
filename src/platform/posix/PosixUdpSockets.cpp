// Placeholder so the POSIX network library builds; the UDP socket adapter arrives separately.
