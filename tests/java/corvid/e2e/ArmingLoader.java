package corvid.e2e;

/**
 * A system class loader (-Djava.system.class.loader) that arms the journal
 * while the VM is being created, before any main class is looked up.
 */
public class ArmingLoader extends ClassLoader {
    public ArmingLoader(ClassLoader parent) {
        super(parent);
        Journal.arm("loader");
    }
}
