/* The product name the launcher ships with in its version information. A
   message box is titled with the ProductName a user packs, and with the
   executable's file name while it is still this one. */
#define CORVID_SHIPPED_PRODUCT_NAME "Corvid"
