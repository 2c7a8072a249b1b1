// Preferences store. (being written)
