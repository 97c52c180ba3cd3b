/* key_watch.cpp -- placeholder until its module is built. */
