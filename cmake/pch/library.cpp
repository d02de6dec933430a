// Only here to carry the precompiled header the libraries share.
