'''A fake BlueZ for python3-dbusmock: one powered adapter, a paired mouse with the 0xFFF0
service (a notify characteristic ending in 0xB8 with its 0x2902 descriptor and an MTU, a
write characteristic ending in 0xB9), a battery service, and an unpaired stranger.

Run: /usr/bin/python3 -m dbusmock --system -t bluez_mock.py -p '{"connected": true}'
Parameters: connected, resolved (bool, default true), mtu (default 247), name (default "pOmrel"),
connect_fails (bool, default false: Device1.Connect answers org.bluez.Error.Failed).
Script methods on /, interface org.bluez.Mock:
  Calls() -> as          every call made on the BlueZ objects, "path Method hexbytes"
  Notify(ay)             a notification of the notify characteristic (only while notifying)
  SetConnected(b)        the link comes up (services resolved) or goes down
  RemoveMouse()          the mouse's objects disappear, as when it is unpaired
  SetMtu(q)              a new MTU on both characteristics
  SetPowered(b)          the adapter's power
  FailWrites(b)          WriteValue answers org.bluez.Error.Failed
'''

import dbus

from dbusmock import OBJECT_MANAGER_IFACE, mockobject

BUS_NAME = 'org.bluez'
MAIN_OBJ = '/'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MOCK_IFACE = 'org.bluez.Mock'
ADAPTER_IFACE = 'org.bluez.Adapter1'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
DESC_IFACE = 'org.bluez.GattDescriptor1'

ADAPTER = '/org/bluez/hci0'
MOUSE = ADAPTER + '/dev_C1_88_00_11_22_33'
STRANGER = ADAPTER + '/dev_C1_88_00_44_55_66'
BATTERY = MOUSE + '/service000c'
LEVEL = BATTERY + '/char000d'
SERVICE = MOUSE + '/service0010'
NOTIFY = SERVICE + '/char0011'
CCC = NOTIFY + '/desc0013'
WRITE = SERVICE + '/char0014'
NOTIFY_UUID = '6e400003-b5a3-f393-e0a9-e50e24dcc9b8'
WRITE_UUID = '6e400002-b5a3-f393-e0a9-e50e24dcc9b9'

calls = []
fail_writes = [False]
fail_connect = [False]


def base_uuid(short):
    return f'0000{short:04x}-0000-1000-8000-00805f9b34fb'


def record(obj, method, data=b''):
    calls.append(f'{obj.path} {method} {bytes(data).hex()}'.rstrip())


def emit_changed(obj, interface, changes):
    for name, value in changes.items():
        obj.props[interface][name] = value
    obj.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                   [interface, dbus.Dictionary(changes, signature='sv'), dbus.Array([], signature='s')])


def set_link(up):
    mouse = mockobject.objects[MOUSE]
    emit_changed(mouse, DEVICE_IFACE, {'Connected': dbus.Boolean(up)})
    if up:
        emit_changed(mouse, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True)})
    else:
        emit_changed(mouse, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(False)})
        notify = mockobject.objects.get(NOTIFY)
        if notify is not None:
            notify.props[CHAR_IFACE]['Notifying'] = dbus.Boolean(False)


def device_connect(device):
    record(device, 'Connect')
    if fail_connect[0]:
        raise dbus.exceptions.DBusException('Page timeout', name='org.bluez.Error.Failed')
    if device.path == MOUSE:
        set_link(True)


def device_disconnect(device):
    record(device, 'Disconnect')
    if device.path == MOUSE:
        set_link(False)


def start_notify(char):
    record(char, 'StartNotify')
    if not mockobject.objects[MOUSE].props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.NotConnected')
    emit_changed(char, CHAR_IFACE, {'Notifying': dbus.Boolean(True)})


def stop_notify(char):
    record(char, 'StopNotify')
    emit_changed(char, CHAR_IFACE, {'Notifying': dbus.Boolean(False)})


def write_value(char, value, _options):
    record(char, 'WriteValue', value)
    if fail_writes[0]:
        raise dbus.exceptions.DBusException('Write failed', name='org.bluez.Error.Failed')


def read_value(char, _options):
    record(char, 'ReadValue')
    return char.props[CHAR_IFACE]['Value']


def add(manager, path, interface, props, methods):
    manager.AddObject(path, interface, props, methods)
    manager.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                       [dbus.ObjectPath(path), {interface: props}])


def characteristic(uuid, service, flags, mtu):
    return {
        'UUID': dbus.String(uuid),
        'Service': dbus.ObjectPath(service),
        'Flags': dbus.Array(flags, signature='s'),
        'Notifying': dbus.Boolean(False),
        'Value': dbus.Array([], signature='y'),
        'MTU': dbus.UInt16(mtu),
    }


CHAR_METHODS = [
    ('StartNotify', '', '', start_notify),
    ('StopNotify', '', '', stop_notify),
    ('WriteValue', 'aya{sv}', '', write_value),
    ('ReadValue', 'a{sv}', 'ay', read_value),
]
DEVICE_METHODS = [
    ('Connect', '', '', device_connect),
    ('Disconnect', '', '', device_disconnect),
]


def device(address, name, paired, connected, resolved):
    return {
        'Address': dbus.String(address),
        'AddressType': dbus.String('random'),
        'Name': dbus.String(name),
        'Alias': dbus.String(name),
        'Paired': dbus.Boolean(paired),
        'Trusted': dbus.Boolean(paired),
        'Connected': dbus.Boolean(connected),
        'ServicesResolved': dbus.Boolean(connected and resolved),
        'Adapter': dbus.ObjectPath(ADAPTER),
    }


def load(mock, parameters):
    calls.clear()
    fail_writes[0] = False
    fail_connect[0] = bool(parameters.get('connect_fails', False))
    connected = bool(parameters.get('connected', True))
    resolved = bool(parameters.get('resolved', True))
    mtu = int(parameters.get('mtu', 247))
    name = str(parameters.get('name', 'pOmrel'))

    add(mock, ADAPTER, ADAPTER_IFACE, {
        'Address': dbus.String('00:1A:7D:00:00:01'),
        'Name': dbus.String('host'),
        'Alias': dbus.String('host'),
        'Powered': dbus.Boolean(True),
    }, [])
    add(mock, MOUSE, DEVICE_IFACE, device('C1:88:00:11:22:33', name, True, connected, resolved), DEVICE_METHODS)
    add(mock, STRANGER, DEVICE_IFACE, device('C1:88:00:44:55:66', 'pOmrel', False, False, False), DEVICE_METHODS)
    add(mock, BATTERY, SERVICE_IFACE, {
        'UUID': dbus.String(base_uuid(0x180F)),
        'Device': dbus.ObjectPath(MOUSE),
        'Primary': dbus.Boolean(True),
    }, [])
    add(mock, LEVEL, CHAR_IFACE, characteristic(base_uuid(0x2A19), BATTERY, ['read', 'notify'], mtu), CHAR_METHODS)
    add(mock, SERVICE, SERVICE_IFACE, {
        'UUID': dbus.String(base_uuid(0xFFF0)),
        'Device': dbus.ObjectPath(MOUSE),
        'Primary': dbus.Boolean(True),
    }, [])
    add(mock, NOTIFY, CHAR_IFACE, characteristic(NOTIFY_UUID, SERVICE, ['notify'], mtu), CHAR_METHODS)
    add(mock, CCC, DESC_IFACE, {
        'UUID': dbus.String(base_uuid(0x2902)),
        'Characteristic': dbus.ObjectPath(NOTIFY),
        'Value': dbus.Array([], signature='y'),
    }, [])
    add(mock, WRITE, CHAR_IFACE, characteristic(WRITE_UUID, SERVICE, ['write', 'write-without-response'], mtu),
        CHAR_METHODS)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def Calls(_self):
    return dbus.Array(calls, signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='ay', out_signature='')
def Notify(_self, value):
    char = mockobject.objects[NOTIFY]
    if char.props[CHAR_IFACE]['Notifying']:
        emit_changed(char, CHAR_IFACE, {'Value': dbus.Array([dbus.Byte(b) for b in value], signature='y')})


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetConnected(_self, up):
    set_link(bool(up))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def RemoveMouse(self):
    for path in [CCC, NOTIFY, WRITE, SERVICE, LEVEL, BATTERY, MOUSE]:
        interfaces = list(mockobject.objects[path].props.keys())
        self.RemoveObject(path)
        self.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                        [dbus.ObjectPath(path), dbus.Array(interfaces, signature='s')])


@dbus.service.method(MOCK_IFACE, in_signature='q', out_signature='')
def SetMtu(_self, mtu):
    for path in [NOTIFY, WRITE]:
        emit_changed(mockobject.objects[path], CHAR_IFACE, {'MTU': dbus.UInt16(mtu)})


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetPowered(_self, powered):
    emit_changed(mockobject.objects[ADAPTER], ADAPTER_IFACE, {'Powered': dbus.Boolean(powered)})


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def FailWrites(_self, fail):
    fail_writes[0] = bool(fail)
