import pytest

import harness


@pytest.fixture
def desktop(request):
    session = harness.Desktop(request.node.name)
    yield session
    session.close()


@pytest.fixture
def studio():
    stub = harness.StudioStub()
    yield stub
    stub.close()
