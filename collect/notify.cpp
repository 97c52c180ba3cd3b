/* notify.cpp -- placeholder until its module is built. */
