/* return_search.cpp -- placeholder until its module is built. */
